/*
 * Keeps report templates in an SQLite file. printkfl holds one row per report name, with its basic
 * style (style 0) as a compressed blob and the last used style number in FSetId. printmode holds
 * the numbered further styles of a report, keyed by that row's ID (PID) and the style number
 * (FtypeID). Db() opens the file on first use, creates any missing tables and keeps the
 * connection. Each method first finds the report row by name and then its styles. Writes run in a
 * transaction, and a lookup that misses is trusted only after an integrity check. currentFileID_
 * records the ID of the last report row found.
 */
#include "engine/styles/StyleDatabase.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "platform/ui/messages.h"
#include "engine/support/Utils.h"
#include "engine/formats/lzh.h"
#include "platform/base/files.h"
#include "platform/data/sqlite.h"

namespace {

// Tables as the system relies on them; names compare without regard to ASCII case.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS printkfl ("
    " ID INTEGER PRIMARY KEY AUTOINCREMENT,"
    " FNames TEXT COLLATE NOCASE,"
    " FStream BLOB,"
    " FMemo TEXT,"
    " FSetId INTEGER DEFAULT 0,"
    " RecNumber INTEGER);"
    "CREATE TABLE IF NOT EXISTS printmode ("
    " PID INTEGER,"
    " FtypeID INTEGER,"
    " FMemo TEXT,"
    " FStream BLOB,"
    " Fnames TEXT COLLATE NOCASE);"
    "CREATE INDEX IF NOT EXISTS printkfl_FNames ON printkfl (FNames);"
    "CREATE INDEX IF NOT EXISTS printmode_PID ON printmode (PID, FtypeID);";

// Queries.
const char* const kSqlReportByName = "SELECT * FROM printkfl WHERE FNames= :FNames";
const char* const kSqlStylesOrdered = "SELECT * FROM printmode\n WHERE PID=:ID\n ORDER BY FtypeID";
const char* const kSqlStylesOfReport = "SELECT * FROM printmode WHERE PID=:ID ";
const char* const kSqlStyleByNumber = "SELECT * FROM printmode\n WHERE PID=:ID AND FtypeID=:ModeID";
const char* const kSqlRememberStyle = "Update printkfl set Fsetid=:Fsetid where id = :id ";
const char* const kSqlLastStyle = "SELECT id,Fnames,FSetId FROM printkfl WHERE FNames=:FNames";
const char* const kSqlStyleNames = "SELECT FNames FROM Printmode WHERE PID=:PID";
const char* const kSqlNameByRecNumber = "SELECT FNames FROM printkfl WHERE RecNumber=:RecNumber";

// Row edits.
const char* const kSqlAppendReport =
    "INSERT INTO printkfl (FNames, FStream, FMemo, FSetId) VALUES (:FNames, :FStream, :FMemo, 0)";
// Saving the basic style of an existing report also sets its remembered style back to 0.
const char* const kSqlEditReport = "UPDATE printkfl SET FStream=:FStream, FMemo=:FMemo, FSetId=0 WHERE ID=:ID";
const char* const kSqlAppendStyle =
    "INSERT INTO printmode (PID, FtypeID, FMemo, FStream, Fnames) VALUES (:ID, :ModeID, :FMemo, :FStream, :Fnames)";
const char* const kSqlEditStyle =
    "UPDATE printmode SET FStream=:FStream, FMemo=:FMemo WHERE PID=:ID AND FtypeID=:ModeID";

// Saturates rather than wraps: 3000000000 becomes 2147483647, and -5000000000 becomes the int32
// minimum.
int32_t ToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

AnsiString ErrorText(const std::exception& e) { return e.what(); }

// Damage in the database file itself; its text names the file and what is wrong.
class EStyleDatabaseDamaged : public Exception {
    using Exception::Exception;
};

// A lookup that misses may only be believed, and a row only be appended, in a sound file: a
// damaged index hides rows that exist, and a row appended then stands twice. The database is
// small, so the whole file is checked.
void CheckSound(plat::SqliteDatabase& db, const AnsiString& fileName) {
    // integrity_check(1) reports at most one problem. The text "ok" means the file is sound; a
    // query that yields no row is also taken as sound.
    plat::SqliteStatement q(db, "PRAGMA integrity_check(1)");
    if (!q.Step()) return;
    const std::string verdict = q.ColumnText(0);
    if (verdict == "ok") return;
    throw EStyleDatabaseDamaged(G("样式数据库已损坏：") + fileName + "\r" + plat::ToGbk(verdict));
}

}  // namespace

// Every style list starts with this line for style 0.
AnsiString BasicStyleListLine() { return G("1:基本样式"); }

// The shown number is one above FtypeID: FtypeID 2 with memo "A4" gives "3:A4".
AnsiString StyleListLine(int64_t FtypeID, const AnsiString& Memo) {
    return std::to_string(FtypeID + 1) + ":" + Memo;
}

// A caption for which CharPos gives no positive position is kept whole. Otherwise the text from
// that index on becomes the memo stored with a style.
AnsiString StyleDescription(const AnsiString& Caption) {
    const int32_t colon = CharPos(':', Caption);
    return colon > 0 ? Caption.substr(static_cast<size_t>(colon)) : Caption;
}

TStyleDatabase::TStyleDatabase() : TStyleDatabase(FindDataFile(GetDataPath(), "RPDB.mdb")) {}

TStyleDatabase::TStyleDatabase(const AnsiString& FileName) : fileName_(FileName) {}

TStyleDatabase::~TStyleDatabase() = default;

// db_ is set only after Open and the schema both succeed. A failed open leaves it empty, and the
// next call tries again.
plat::SqliteDatabase& TStyleDatabase::Db() {
    if (db_) return *db_;
    auto db = std::make_unique<plat::SqliteDatabase>();
    db->Open(plat::NativeName(fileName_), kStyleDbBusyTimeoutMs);
    db->Execute(kSchema);
    db_ = std::move(db);
    return *db_;
}

// Always gives true, and Items always starts with the basic-style line. An unknown name leaves
// only that line and keeps currentFileID_. After an error the list keeps what was read before it.
bool TStyleDatabase::GetBriefList(const AnsiString& FileName, std::vector<AnsiString>& Items) {
    Items.clear();
    Items.push_back(BasicStyleListLine());
    try {
        plat::SqliteStatement q(Db(), kSqlReportByName);
        q.BindText("FNames", plat::FromGbk(FileName));
        if (!q.Step()) return true;
        currentFileID_ = ToInt32(q.ColumnInt("ID"));
    } catch (const std::exception&) {
        ShowInfo("Error GetBriefList ");
        return true;
    }
    try {
        plat::SqliteStatement q(Db(), kSqlStylesOrdered);
        q.Bind("ID", currentFileID_);
        while (q.Step())
            Items.push_back(StyleListLine(q.ColumnInt("FtypeID"), plat::ToGbk(q.ColumnText("FMemo"))));
    } catch (const std::exception&) {
        ShowInfo("Error GetBriefList  ORDER BY FtypeID ");
    }
    return true;
}

// Gives 1 when the report is missing or its lookup fails. For a report that is found it counts
// only printmode rows: two styles give 2, none gives 0.
int32_t TStyleDatabase::GetModeCount(const AnsiString& FileName) {
    try {
        plat::SqliteStatement q(Db(), kSqlReportByName);
        q.BindText("FNames", plat::FromGbk(FileName));
        if (!q.Step()) return 1;
        currentFileID_ = ToInt32(q.ColumnInt("ID"));
    } catch (const std::exception&) {
        return 1;
    }
    try {
        plat::SqliteStatement q(Db(), kSqlStylesOfReport);
        q.Bind("ID", currentFileID_);
        int32_t count = 0;
        while (q.Step()) ++count;
        return count;
    } catch (const std::exception&) {
        ShowInfo("Error GetModeCount");
        return 1;
    }
}

// Items receives the basic line before any query, so even a failure leaves that one line. Style 0
// takes its blob from printkfl; any other style takes it from the printmode row whose FtypeID
// equals Style.
TStyleRead TStyleDatabase::ReadRPTMode(int32_t Style, const AnsiString& FileName, std::vector<AnsiString>* Items,
                                       TMemoryStream& FileMemory) {
    std::vector<AnsiString> lines{BasicStyleListLine()};
    if (Items) *Items = lines;
    try {
        plat::SqliteDatabase& db = Db();
        int64_t id = 0;
        int64_t setId = 0;
        std::vector<uint8_t> blob;
        bool haveBlob = false;
        {
            plat::SqliteStatement q(db, kSqlReportByName);
            q.BindText("FNames", plat::FromGbk(MakeStyleFileName(FileName, "KFL", 0)));
            if (!q.Step()) {
                CheckSound(db, fileName_);
                return TStyleRead::NotFound;
            }
            id = q.ColumnInt("ID");
            setId = q.ColumnInt("FSetId");
            if (Style == 0) {
                blob = q.ColumnBlob("FStream");
                haveBlob = true;
            }
        }
        currentFileID_ = ToInt32(id);
        {
            plat::SqliteStatement q(db, kSqlStylesOrdered);
            q.Bind("ID", id);
            while (q.Step()) {
                const int64_t number = q.ColumnInt("FtypeID");
                lines.push_back(StyleListLine(number, plat::ToGbk(q.ColumnText("FMemo"))));
                if (number == Style) {
                    blob = q.ColumnBlob("FStream");
                    haveBlob = true;
                }
            }
        }
        if (Items) *Items = lines;
        // A style number with no row is checked against damage. If the file is sound, the result
        // is still Found: FileMemory keeps its old bytes and is rewound, and FSetId is still
        // updated.
        if (!haveBlob) CheckSound(db, fileName_);

        // Decode aside: a damaged blob leaves FileMemory and the last used style alone.
        TMemoryStream plain;
        if (haveBlob) {
            TMemoryStream packed(std::move(blob));
            DecompressStream(packed, plain);
        }
        // Remembering the style is a courtesy: a database that cannot be written (read-only,
        // locked by another writer) still gives its templates.
        if (setId != Style) {
            try {
                plat::SqliteStatement u(db, kSqlRememberStyle);
                u.Bind("Fsetid", Style);
                u.Bind("id", id);
                u.Run();
            } catch (const std::exception&) {
            }
        }
        // FileMemory changes only now, after the blob was decoded, so a decode failure leaves the
        // caller's stream untouched.
        if (haveBlob) FileMemory = std::move(plain);
        FileMemory.SetPosition(0);
        return TStyleRead::Found;
    } catch (const EStyleDatabaseDamaged& e) {
        ShowInfo(ErrorText(e));
        return TStyleRead::Failed;
    } catch (const std::exception& e) {
        ShowInfo(G("ReadRPTMode 读取数据出错，请重试一次...") + ErrorText(e));
        return TStyleRead::Failed;
    }
}

// Gives FSetId, raised to 0 if negative and capped at the report's number of printmode rows:
// FSetId 5 with 3 styles gives 3. An unknown name gives 0.
int32_t TStyleDatabase::ReadPTmodeID(const AnsiString& FileName) {
    int32_t result = 0;
    try {
        plat::SqliteDatabase& db = Db();
        int64_t id = 0;
        {
            plat::SqliteStatement q(db, kSqlLastStyle);
            q.BindText("FNames", plat::FromGbk(FileName));
            if (!q.Step()) return 0;
            // A negative number names no style; it falls back to the basic style.
            result = std::max<int32_t>(0, ToInt32(q.ColumnInt("FSetId")));
            id = q.ColumnInt("id");
        }
        if (result > 0) {
            plat::SqliteStatement q(db, kSqlStyleNames);
            q.Bind("PID", id);
            int32_t count = 0;
            while (q.Step()) ++count;
            if (count < result) result = count;
        }
    } catch (const std::exception& e) {
        ShowInfo(G("ReadPTmodeID ：") + ErrorText(e));
    }
    return result;
}

bool TStyleDatabase::WriteRPTMode(int32_t Style, const AnsiString& FileName, const AnsiString& Caption,
                                  const TMemoryStream& FileMemory) {
    try {
        // A negative number is thrown into the generic handler below, so it is reported like any
        // other write error and gives false.
        if (Style < 0) throw Exception("invalid style number " + std::to_string(Style));
        TMemoryStream source(FileMemory.Bytes());
        TMemoryStream packed;
        // The template is compressed before the database is touched, so a compression failure
        // writes nothing.
        CompressStream(source, packed);
        const std::vector<uint8_t>& blob = packed.Bytes();
        const std::string memo = plat::FromGbk(StyleDescription(Caption));

        plat::SqliteDatabase& db = Db();
        plat::SqliteTransaction transaction(db);
        int64_t id = 0;
        bool found = false;
        {
            plat::SqliteStatement q(db, kSqlReportByName);
            q.BindText("FNames", plat::FromGbk(MakeStyleFileName(FileName, "KFL", 0)));
            found = q.Step();
            if (found) id = q.ColumnInt("ID");
        }
        // A row is appended only after the file is found sound, so a damaged index cannot make the
        // report stand twice.
        if (!found) CheckSound(db, fileName_);

        if (Style == 0) {
            plat::SqliteStatement w(db, found ? kSqlEditReport : kSqlAppendReport);
            if (found)
                w.Bind("ID", id);
            else
                w.BindText("FNames", plat::FromGbk(MakeStyleFileName(FileName, "KFL", 0)));
            w.BindBlob("FStream", blob.data(), blob.size());
            w.BindText("FMemo", memo);
            w.Run();
            // A new row's ID is the last inserted row ID of this connection.
            currentFileID_ = ToInt32(found ? id : db.LastInsertRowId());
        } else {
            // A numbered style needs the report's basic row first. Returning here skips Commit, so
            // nothing of this transaction is committed.
            if (!found) {
                ShowMsg(G("现在你还没有保存基本样式,请先保存为基本样式"), 16);
                return false;
            }
            currentFileID_ = ToInt32(id);
            {
                // Saving a numbered style also records it as the report's last used style.
                plat::SqliteStatement u(db, kSqlRememberStyle);
                u.Bind("Fsetid", Style);
                u.Bind("id", id);
                u.Run();
            }
            bool styleFound = false;
            {
                plat::SqliteStatement q(db, kSqlStyleByNumber);
                q.Bind("ID", id);
                q.Bind("ModeID", Style);
                styleFound = q.Step();
            }
            if (!styleFound) CheckSound(db, fileName_);
            plat::SqliteStatement w(db, styleFound ? kSqlEditStyle : kSqlAppendStyle);
            w.Bind("ID", id);
            w.Bind("ModeID", Style);
            // Only a new row gets Fnames, set to FileName as passed rather than the "KFL" name
            // used for printkfl.
            if (!styleFound) w.BindText("Fnames", plat::FromGbk(FileName));
            w.BindBlob("FStream", blob.data(), blob.size());
            w.BindText("FMemo", memo);
            w.Run();
        }
        transaction.Commit();
        return true;
    } catch (const EStyleDatabaseDamaged& e) {
        ShowInfo(ErrorText(e));
        return false;
    } catch (const std::exception& e) {
        ShowInfo(G("WriteRPTMode Error!") + ErrorText(e));
        return false;
    }
}

// Name is cleared first, so a miss or an error leaves it empty; errors are shown, not thrown.
void TStyleDatabase::GetFileNameByID(int32_t ID, AnsiString& Name) {
    Name.clear();
    try {
        AnsiString found;
        if (FindFileNameByRecNumber(ID, found)) Name = found;
    } catch (const std::exception& e) {
        ShowInfo(G("根据ID号读取文件名错误！") + ErrorText(e));
    }
}

// Unlike GetFileNameByID, errors reach the caller as exceptions. When several rows share a
// RecNumber, the first one returned is used.
bool TStyleDatabase::FindFileNameByRecNumber(int32_t ID, AnsiString& Name) {
    plat::SqliteStatement q(Db(), kSqlNameByRecNumber);
    q.Bind("RecNumber", ID);
    if (!q.Step()) return false;
    Name = plat::ToGbk(q.ColumnText("FNames"));
    return true;
}

// Gives false when the name is unknown. SetIndex is stored as given, and ReadPTmodeID later caps
// it to the styles that exist. Database errors are not caught.
bool TStyleDatabase::SetLastUsedStyle(const AnsiString& FileName, int32_t SetIndex) {
    plat::SqliteDatabase& db = Db();
    int64_t id = 0;
    {
        plat::SqliteStatement q(db, kSqlReportByName);
        q.BindText("FNames", plat::FromGbk(FileName));
        if (!q.Step()) return false;
        id = q.ColumnInt("ID");
    }
    plat::SqliteStatement u(db, kSqlRememberStyle);
    u.Bind("Fsetid", SetIndex);
    u.Bind("id", id);
    u.Run();
    return true;
}
