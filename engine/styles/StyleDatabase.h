// The style database: per report a basic style (table printkfl) and further numbered
// styles (table printmode), each a compressed template blob with a description, plus the
// style used last. The designer hands templates in and out as uncompressed template
// streams in a memory stream (its FileMemory). Texts are GBK here and UTF-8 in the file.
//
// Every operation catches its own errors, shows its message and returns its failure value.
// A lookup that misses is believed, and a row appended, only when the file passes SQLite's
// integrity check; a damaged file is named in a message and nothing is written to it.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/stream.h"
#include "platform/base/text.h"

namespace plat {
class SqliteDatabase;
}

// Outcome of reading a style.
enum class TStyleRead {
    Found,     // the report's printkfl row exists and was read
    NotFound,  // the database has no printkfl row for the report
    Failed,    // the database, its file or a stored blob failed; nothing may be written over it
};

class TStyleDatabase {
public:
    // The database file; the default is GetDataPath() + "/RPDB.mdb". The file and its
    // tables are created at first use when missing (the folder must exist).
    TStyleDatabase();
    explicit TStyleDatabase(const AnsiString& FileName);
    ~TStyleDatabase();
    TStyleDatabase(const TStyleDatabase&) = delete;
    TStyleDatabase& operator=(const TStyleDatabase&) = delete;

    // Fills Items with the style list: "1:基本样式", then per printmode row of the report,
    // in ascending FtypeID, FtypeID + 1, ":" and its description. Always true.
    bool GetBriefList(const AnsiString& FileName, std::vector<AnsiString>& Items);

    // Number of printmode rows of the report; 1 when it has no printkfl row or the
    // lookup of that row fails.
    int32_t GetModeCount(const AnsiString& FileName);

    // Reads style Style (0 basic, n the printmode row with FtypeID n) of the report whose
    // basic name MakeStyleFileName(FileName, "KFL", 0) gives. Items, when given, receives
    // the style list. Found: FileMemory holds the style's uncompressed template at
    // position 0 (unchanged when the report has no such further style) and the report
    // remembers Style as its last used style. NotFound and Failed leave FileMemory and
    // the database as they were.
    TStyleRead ReadRPTMode(int32_t Style, const AnsiString& FileName, std::vector<AnsiString>* Items,
                           TMemoryStream& FileMemory);

    // The report's last used style, at most its number of printmode rows; 0 when the
    // database has no row for FileName.
    int32_t ReadPTmodeID(const AnsiString& FileName);

    // Stores FileMemory (the uncompressed template stream) compressed as style Style of
    // the report, with the description behind the first colon of Caption, and makes Style
    // the last used style. All rows are written in one transaction: false leaves the
    // database as it was.
    bool WriteRPTMode(int32_t Style, const AnsiString& FileName, const AnsiString& Caption,
                      const TMemoryStream& FileMemory);

    // The FNames of the printkfl row whose RecNumber is ID; empty when none.
    void GetFileNameByID(int32_t ID, AnsiString& Name);

    // The ID of the printkfl row that the last operation looked up.
    int32_t CurrentFileID() const { return currentFileID_; }
    const AnsiString& DatabaseFile() const { return fileName_; }

    // Without messages, for the control's style combo: the FNames of the row whose
    // RecNumber is ID (false when none), and recording SetIndex as the last used style of
    // the report FileName (false when it has no row). Database failures raise Exception.
    bool FindFileNameByRecNumber(int32_t ID, AnsiString& Name);
    bool SetLastUsedStyle(const AnsiString& FileName, int32_t SetIndex);

private:
    plat::SqliteDatabase& Db();

    AnsiString fileName_;
    std::unique_ptr<plat::SqliteDatabase> db_;
    int32_t currentFileID_ = 0;
};

// The first line of every style list: "1:基本样式".
AnsiString BasicStyleListLine();
// A line of the style list for the further style FtypeID: FtypeID + 1, ":" and Memo.
AnsiString StyleListLine(int64_t FtypeID, const AnsiString& Memo);
// The description stored for a caption: the text behind its first colon, or all of it.
AnsiString StyleDescription(const AnsiString& Caption);

// Milliseconds a statement waits for another connection's lock before failing.
constexpr int kStyleDbBusyTimeoutMs = 8000;
