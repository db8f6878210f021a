// Shared free functions: module and data folders, small text functions on GBK byte strings,
// style file names and file information. Texts are GBK; "blank" is the space character only.
// Message boxes and the folder dialog are in Messages.h, CONFIG.CFG in Config.h.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/base/text.h"

// The folder of the running module, without a trailing separator (GBK).
AnsiString GetModulePath();
// GetModulePath() + "/data".
AnsiString GetDataPath();
// Folder/Name for a file the system reads: an existing file whose name differs from Name only
// in letter case is taken (data folders copied from Windows); else Folder/Name as given.
AnsiString FindDataFile(const AnsiString& Folder, const AnsiString& Name);

int32_t MinInt(int32_t A, int32_t B);
// True for an empty text or one holding only NUL bytes.
bool IsNullText(const AnsiString& Text);
// The digits after the leading blanks as an integer (no sign); 0 when there are none.
// A run beyond 2147483647 raises EConvertError.
int32_t ExtractLeadingInt(const AnsiString& Text);
// The number at the head of the text, rounded to four decimals; EConvertError when the
// text does not begin with a number.
double ExtractLeadingFloat(const AnsiString& Text);
void TrimTrailingSpaces(const AnsiString& Text, AnsiString& Result);
void TrimSpaces(AnsiString& Text);
// Whole text is a decimal number: [blanks][sign]digits[.[digits]][(E|e)[sign]digits].
bool IsNumeric(const AnsiString& Text);
// True when the text converts to a date and time under the process settings.
bool IsDateTimeText(const AnsiString& Text);
// 1-based index of the first item equal to Text; 0 when none.
int32_t IndexOfText(const AnsiString& Text, const std::vector<AnsiString>& Items, bool CaseSensitive);
// True when the text does not end inside a double-byte character.
bool EndsOnCharBoundary(const AnsiString& Text);
void ReverseString(const AnsiString& Text, AnsiString& Result);
// 1-based position of the first character Ch (a trail byte of a double-byte character
// never matches); 0 when absent.
int32_t CharPos(char Ch, const AnsiString& Text);
// Cuts Text at every Delimiter (a NUL ends the text; trail bytes of double-byte characters
// do not cut). Piece k replaces item k or is appended; later items become empty.
// Returns the number of pieces; an empty text returns 0 and leaves the list alone.
int32_t SplitToList(const AnsiString& Text, std::vector<AnsiString>& List, char Delimiter);
// Clears List and appends the non-empty pieces between delimiters.
void SplitNonEmpty(const AnsiString& Text, std::vector<AnsiString>& List, char Delimiter);

// Deletes every file of the folder (not its sub-folders), never through a link; failures are
// ignored.
void ClearFolderFiles(const AnsiString& Folder);
// File name of a stored style: Index 0 gives "<base>.<Ext>", others "<base><Index+1:2>.<Ext>",
// where a two-digit number at the end of Name's base is dropped first.
AnsiString MakeStyleFileName(const AnsiString& Name, const AnsiString& Ext, int32_t Index);
// Four CR LF-ended lines: last-write time and the version numbers (0 without a version).
AnsiString GetFileInfoText(const AnsiString& FileName);
