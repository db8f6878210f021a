// The client data set: an in-memory table of typed fields and records, in the manner of the
// class library's TClientDataSet. Navigation, bookmarks, editing, indexes, calculated fields,
// typed reads and writes with the class library's conversions and errors, and data packets
// in XML (the DATAPACKET form) and in a compact binary form (docs/binary-packet.md).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/numfmt.h"
#include "platform/base/stream.h"
#include "platform/base/text.h"

// Errors of the table engine ("Field '%s' not found", "Dataset not in edit or insert mode", ...).
class EDatabaseError : public Exception {
    using Exception::Exception;
};

// Field types by the class library's ordinals (messages show them as "ftDate" and so on).
enum TFieldType : uint8_t {
    ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate,
    ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo,
    ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT,
    ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob, ftVariant, ftInterface, ftIDispatch, ftGuid,
    ftTimeStamp, ftFMTBcd
};
enum TFieldKind : uint8_t { fkData, fkCalculated };
enum TDataSetState : uint8_t { dsInactive, dsBrowse, dsEdit, dsInsert, dsCalcFields };
// dfXML and dfXMLUTF8 both write UTF-8 XML.
enum TDataPacketFormat : uint8_t { dfBinary, dfXML, dfXMLUTF8 };
enum TIndexOption : uint8_t { ixCaseInsensitive = 1, ixDescending = 2 };
using TIndexOptions = uint8_t;
// Identifies one record for as long as it exists; 0 is no record.
using TBookmark = uint64_t;

class TClientDataSet;

namespace plat {
struct DataPacket;

// A field value: null, an integer (all integer types), a double (float, currency, BCD, dates
// as TDateTime), a Boolean, or bytes (texts in GBK, memos, binary data).
using FieldValue = std::variant<std::monostate, int64_t, double, bool, AnsiString>;

// "ftDate" for ftDate; "ftUnknown" for codes outside the table.
AnsiString FieldTypeEnumName(int type);
// The types a data set can hold: the text, integer, float, date, Boolean and blob types.
bool IsSupportedFieldType(TFieldType type);

}  // namespace plat

// One column definition: name, type, size (bytes of a text; characters of a wide text;
// decimals of a BCD) and whether a value is required. Precision is the digits of a BCD.
struct TFieldDef {
    AnsiString Name;
    TFieldType DataType = ftUnknown;
    int32_t Size = 0;
    bool Required = false;
    int32_t Precision = 0;
};

class TFieldDefs {
public:
    // Raises EDatabaseError for an empty or duplicate name (names compare ignoring case).
    void Add(const AnsiString& name, TFieldType type, int32_t size = 0, bool required = false);
    void Add(const TFieldDef& def);
    void Clear() { items_.clear(); }
    int Count() const { return static_cast<int>(items_.size()); }
    const TFieldDef& operator[](int index) const { return items_.at(static_cast<size_t>(index)); }
    // -1 when absent.
    int IndexOf(const AnsiString& name) const;
    const std::vector<TFieldDef>& Items() const { return items_; }

private:
    std::vector<TFieldDef> items_;
};

// A field of a data set. Reads outside a record (closed or empty set) give the empty value.
class TField {
public:
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    const AnsiString& FieldName() const { return def_.Name; }
    TFieldType DataType() const { return def_.DataType; }
    int32_t Size() const { return def_.Size; }
    bool Required() const { return def_.Required; }
    TFieldKind FieldKind() const { return kind_; }
    bool Calculated() const { return kind_ == fkCalculated; }
    const TFieldDef& Def() const { return def_; }
    // Position in the data set's field list.
    int Index() const;
    TClientDataSet* DataSet() const { return dataSet_; }

    bool IsNull() const;
    void Clear();

    AnsiString AsString() const;
    int32_t AsInteger() const;
    int64_t AsLargeInt() const;
    double AsFloat() const;
    bool AsBoolean() const;
    TDateTime AsDateTime() const;
    // The value as stored (see plat::FieldValue).
    plat::FieldValue Value() const;
    // The text shown for the value: AsString, or "(MEMO)", "(BLOB)" and the like for blobs.
    AnsiString DisplayText() const;

    void SetAsString(const AnsiString& value);
    void SetAsInteger(int32_t value);
    void SetAsLargeInt(int64_t value);
    void SetAsFloat(double value);
    void SetAsBoolean(bool value);
    void SetAsDateTime(TDateTime value);
    // Assigns a variant: null clears, a text, integer, float or Boolean converts as the
    // typed writers do (a Boolean assigned to a text field gives "True" or "False").
    void SetValue(const plat::FieldValue& value);

private:
    friend class TClientDataSet;
    TField(TClientDataSet* dataSet, TFieldDef def, TFieldKind kind, bool persistent);

    const plat::FieldValue& Raw() const;
    void Store(plat::FieldValue value);
    [[noreturn]] void AccessError(const char* typeName) const;
    void StoreInteger(int64_t value);

    TClientDataSet* dataSet_;
    TFieldDef def_;
    TFieldKind kind_;
    bool persistent_;
    int column_ = -1;  // data fields of an open set: the column in the records
    int calcSlot_ = -1;  // calculated fields: the slot in the calculated values
};

class TClientDataSet {
public:
    TClientDataSet();
    virtual ~TClientDataSet();
    TClientDataSet(const TClientDataSet&) = delete;
    TClientDataSet& operator=(const TClientDataSet&) = delete;

    // The component name; when set, data-set errors start with it ("M: Field 'X' not found").
    const AnsiString& Name() const { return name_; }
    void SetName(const AnsiString& name) { name_ = name; }

    // Column definitions: filled by CreateDataSet's caller, and by every loaded packet (they
    // stay after Close).
    TFieldDefs& FieldDefs() { return fieldDefs_; }
    const TFieldDefs& FieldDefs() const { return fieldDefs_; }

    // Fields in order. A set without persistent fields gets one field per column at each
    // opening and loses them at Close; once a persistent field exists (CreateField), only
    // persistent fields are visible and each persistent data field must find its column.
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    TField* Fields(int index) const;  // EDatabaseError "Field index out of range"
    const std::vector<TField*>& FieldList() const { return fieldList_; }
    TField* FindField(const AnsiString& name) const;  // ignores case; nullptr when absent
    TField* FieldByName(const AnsiString& name) const;  // EDatabaseError "Field '%s' not found"
    // Creates a persistent field while the set is closed (calculated fields take their value
    // from OnCalcFields); a text field of size 0 gets 20 bytes.
    TField* CreateField(const AnsiString& name, TFieldType type, int32_t size = 0,
                        TFieldKind kind = fkData, bool required = false);
    TField* CreateFieldFromDef(const TFieldDef& def, TFieldKind kind = fkData);

    // Opening and closing. Open reads the file named by FileName; CreateDataSet opens an
    // empty table from FieldDefs (or from the persistent data fields when FieldDefs is empty).
    bool Active() const { return state_ != dsInactive; }
    void Open();
    void Close();
    void CreateDataSet();
    TDataSetState State() const { return state_; }
    const AnsiString& FileName() const { return fileName_; }
    void SetFileName(const AnsiString& name) { fileName_ = name; }

    // Data packets. Loading closes the set, reads XML or binary by content and opens the
    // set; a bad packet raises EDatabaseError and leaves the set closed and empty.
    // File names are GBK text.
    void LoadFromFile(const AnsiString& fileName);
    void LoadFromStream(TStream& stream);  // from the stream's position to its end
    // Saving posts a pending edit first. SaveToFile writes XML for dfXML/dfXMLUTF8 or a
    // name ending in ".xml" (any case), binary otherwise; an empty name means FileName.
    // The old file is replaced only when the new one was written completely.
    void SaveToFile(const AnsiString& fileName = AnsiString(), TDataPacketFormat format = dfBinary);
    void SaveToStream(TStream& stream, TDataPacketFormat format = dfBinary);
    // The binary packet of an open set (empty when closed); assigning an empty array closes.
    std::vector<uint8_t> Data();
    void SetData(const std::vector<uint8_t>& packet);
    std::string XMLData();  // the XML packet, UTF-8

    // Navigation (posts a pending edit first).
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    bool IsEmpty() const { return view_.empty(); }
    int RecordCount() const { return static_cast<int>(view_.size()); }
    // 1-based; -1 when there is no current record or a new one is being inserted.
    int RecNo() const;
    void SetRecNo(int value);  // clamped to 1..RecordCount
    TBookmark GetBookmark() const;
    void GotoBookmark(TBookmark bookmark);  // EDatabaseError "Record not found"
    bool BookmarkValid(TBookmark bookmark) const;

    // Editing.
    void Edit();  // on an empty set this appends
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    void EmptyDataSet();
    bool Modified() const { return modified_; }
    // Append, assign the values to the fields in order, Post.
    void AppendRecord(const std::vector<plat::FieldValue>& values);

    // Indexes: "A;B" orders by the fields A and B ignoring letter case; "" is the natural
    // order. AddIndex defines a named index that IndexName selects.
    const AnsiString& IndexFieldNames() const { return indexFieldNames_; }
    void SetIndexFieldNames(const AnsiString& fields);
    void AddIndex(const AnsiString& name, const AnsiString& fields, TIndexOptions options = 0);
    const AnsiString& IndexName() const { return indexName_; }
    void SetIndexName(const AnsiString& name);

    // Events, fired by the Do* operations below.
    std::function<void(TClientDataSet&)> BeforeOpen;
    std::function<void(TClientDataSet&)> BeforePost;
    std::function<void(TClientDataSet&)> BeforeDelete;
    std::function<void(TClientDataSet&)> OnNewRecord;
    // Called for each record the cursor arrives at (and after each field change while
    // editing), with every calculated field cleared first; it assigns the calculated fields.
    std::function<void(TClientDataSet&)> OnCalcFields;

protected:
    virtual void DoBeforeOpen();
    virtual void DoBeforePost();
    virtual void DoBeforeDelete();
    virtual void DoOnNewRecord();
    virtual void DoOnCalcFields();

private:
    friend class TField;
    struct Record {
        TBookmark id = 0;
        std::vector<plat::FieldValue> values;
    };
    struct IndexDef {
        AnsiString name;
        AnsiString fields;
        TIndexOptions options = 0;
    };

    [[noreturn]] void Error(const AnsiString& message) const;
    void CheckActive() const;
    void CheckNotCalculating() const;
    void CheckBrowseMode();
    void OpenWith(std::vector<TFieldDef> columns, std::vector<std::vector<plat::FieldValue>> rows);
    void BindFields();
    void Discard();
    std::vector<uint8_t> SavePacket(bool xml);
    void LoadPacket(std::string_view bytes);
    void OpenPacket(plat::DataPacket packet);
    // Packets read from owned bytes: an XML packet's bytes are freed before its rows are built.
    static plat::DataPacket ReadPacketFile(const std::string& path);
    static plat::DataPacket TakePacket(std::string bytes);
    static std::string RestOf(TStream& stream);
    void CalculateFields();
    void ClearCalcValues();
    void ApplyIndex();
    std::vector<std::pair<int, bool>> IndexKeys(const AnsiString& fields, TIndexOptions options) const;
    int ViewPosition(const Record* record) const;
    void PlaceInView(Record* record, int fallback);
    void StartInsert(bool append);
    void ArriveAt(int position);
    const plat::FieldValue& ReadValue(const TField& field) const;
    void WriteValue(const TField& field, plat::FieldValue value);

    AnsiString name_;
    TFieldDefs fieldDefs_;
    std::vector<std::unique_ptr<TField>> fields_;
    std::vector<TField*> fieldList_;
    std::vector<TFieldDef> columns_;  // columns of the open data
    std::vector<std::unique_ptr<Record>> records_;  // natural order
    std::vector<Record*> view_;  // index order
    std::vector<plat::FieldValue> calcValues_;
    std::optional<Record> editBuffer_;
    Record* editTarget_ = nullptr;  // the record being edited (dsEdit)
    int insertAt_ = 0;  // view position of a record being inserted
    bool appending_ = false;
    TDataSetState state_ = dsInactive;
    TDataSetState savedState_ = dsInactive;  // state around OnCalcFields
    int cur_ = -1;
    bool bof_ = true;
    bool eof_ = true;
    bool modified_ = false;
    TBookmark nextId_ = 1;
    AnsiString fileName_;
    AnsiString indexFieldNames_;
    AnsiString indexName_;
    std::vector<IndexDef> indexDefs_;
    std::vector<std::pair<int, bool>> activeKeys_;  // (column, case-insensitive) of the current index
    bool activeDescending_ = false;
};

namespace plat {

// Packet codecs (dataset_xml.cpp, dataset_binary.cpp). Readers raise EDatabaseError for any
// malformed input and check every value against its column.
struct DataPacket {
    std::vector<TFieldDef> Fields;
    std::vector<std::vector<FieldValue>> Rows;
};
using PacketRows = std::vector<const std::vector<FieldValue>*>;

// True when the bytes start with "<" after an optional UTF-8 byte-order mark and blanks.
bool LooksLikeXmlPacket(std::string_view bytes);
DataPacket ReadXmlPacket(std::string_view bytes);
// As ReadXmlPacket; the bytes are freed once turned into the text that is parsed.
DataPacket TakeXmlPacket(std::string bytes);
std::string WriteXmlPacket(const std::vector<TFieldDef>& fields, const PacketRows& rows);
DataPacket ReadBinaryPacket(std::string_view bytes);
std::vector<uint8_t> WriteBinaryPacket(const std::vector<TFieldDef>& fields, const PacketRows& rows);

// Shared checks of the readers: a column definition that a data set can hold, and a value
// stored in the type of its column (ints in range, finite floats, dates in range, texts
// within the size). Both raise EDatabaseError with the given context in the message.
void CheckPacketField(const TFieldDef& def);
void CheckPacketValue(const TFieldDef& def, const FieldValue& value);

}  // namespace plat
