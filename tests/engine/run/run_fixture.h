// Small templates and data for report-run tests: packets built in memory, templates written
// as streams and loaded into a run, page files read back as texts.
#pragma once
// GCC 12 warns falsely about moves of std::variant text alternatives built in place by the
// packet helpers below and their callers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/run/ReportRun.h"
#include "engine/support/Utils.h"
#include "platform/base/files.h"
#include "common/recording_presenter.h"

namespace runtest {

struct Column {
    const char* name;
    TFieldType type;
    int size = 0;
};

// A packet of the given columns and rows (values as FieldValue).
inline TDataPacketBytes Packet(const std::vector<Column>& columns, const std::vector<std::vector<plat::FieldValue>>& rows) {
    TClientDataSet set;
    for (const Column& c : columns) set.FieldDefs().Add(G(c.name), c.type, c.size);
    set.CreateDataSet();
    for (const auto& row : rows) set.AppendRecord(row);
    return set.Data();
}

// Detail rows with an item name, a quantity, an amount and a department.
inline TDataPacketBytes Detail(int rows, const std::vector<std::string>& depts = {}) {
    std::vector<std::vector<plat::FieldValue>> data;
    for (int i = 1; i <= rows; ++i) {
        AnsiString dept = depts.empty() ? AnsiString("D") : AnsiString(depts[static_cast<size_t>(i - 1)]);
        data.push_back({G("物品") + std::to_string(i), int64_t{i}, i * 1.5, dept});
    }
    return Packet({{"name", ftString, 20}, {"qty", ftInteger}, {"amount", ftFloat}, {"dept", ftString, 10}}, data);
}

// Master records with a document number.
inline TDataPacketBytes Master(const std::vector<std::string>& numbers,
                               const std::vector<std::pair<int, int>>& vouchers = {}) {
    std::vector<Column> columns = {{"单据编号", ftString, 20}};
    if (!vouchers.empty()) {
        columns.push_back({"STARTREC", ftInteger});
        columns.push_back({"ENDREC", ftInteger});
    }
    std::vector<std::vector<plat::FieldValue>> rows;
    for (size_t i = 0; i < numbers.size(); ++i) {
        std::vector<plat::FieldValue> row = {AnsiString(numbers[i])};
        if (!vouchers.empty()) {
            row.push_back(int64_t{vouchers[i].first});
            row.push_back(int64_t{vouchers[i].second});
        }
        rows.push_back(row);
    }
    return Packet(columns, rows);
}

// A template of lines given as cell texts (UTF-8), written as a template stream.
struct TemplateLayout {
    std::vector<std::vector<std::string>> lines;
    TReportSettings settings;
    // Cells to give a number format: (line, cell, format, accounting).
    struct Format {
        int line, cell, format;
        bool accounting;
    };
    std::vector<Format> formats;
};

inline TemplateLayout BillTemplate() {
    TemplateLayout t;
    t.settings.TopMarginPx = 40;
    t.settings.BottomMarginPx = 40;
    t.settings.LeftMarginPx = 40;
    t.settings.RightMarginPx = 40;
    t.settings.RepeatHead = true;
    t.settings.RowsPerPage = 10;
    t.settings.TablesPerPage = 1;
    t.lines = {
        {"`页码", "@单据编号", "`总页码"},  // head
        {"#name", "#qty"},                 // data line 1
        {"#amount", "#dept"},              // data line 2
        {"!amount", "*amount", "^amount"},  // tail
    };
    return t;
}

inline void Load(TReportRun& run, const TemplateLayout& layout) {
    std::vector<std::unique_ptr<TReportLine>> owned;
    std::vector<TReportLine*> lines;
    for (size_t i = 0; i < layout.lines.size(); ++i) {
        auto line = std::make_unique<TReportLine>();
        line->LineIndex = static_cast<int32_t>(i);
        line->CreateLine(layout.settings.LeftMarginPx, static_cast<int32_t>(layout.lines[i].size()), 600);
        for (size_t c = 0; c < layout.lines[i].size(); ++c) line->Cells[c]->CellText = G(layout.lines[i][c]);
        lines.push_back(line.get());
        owned.push_back(std::move(line));
    }
    for (const auto& f : layout.formats) {
        lines[static_cast<size_t>(f.line)]->Cells[static_cast<size_t>(f.cell)]->NumberFormat = f.format;
        lines[static_cast<size_t>(f.line)]->Cells[static_cast<size_t>(f.cell)]->AccountingStyle = f.accounting;
    }
    std::vector<TExpressInfo> none;
    TMemoryStream stream;
    WriteTemplateStream(stream, TemplateView{layout.settings, lines, none});
    run.LoadReportStream(stream);
}

// The texts of one page file, line by line (UTF-8).
struct Page {
    std::vector<std::vector<std::string>> lines;
    std::unique_ptr<TemplateDocument> doc;
    const std::string& at(size_t line, size_t cell) const { return lines.at(line).at(cell); }
    // Lines whose first cell text starts with prefix.
    int CountLinesStarting(const std::string& prefix) const {
        int n = 0;
        for (const auto& l : lines)
            if (!l.empty() && l[0].rfind(prefix, 0) == 0) ++n;
        return n;
    }
};

// The data folder's temp folder, which holds the runs' page-file folders.
inline std::string TempRoot() { return plat::NativeName(GetDataPath() + "/temp"); }

// The page-file folders of the runs of this data folder (each run has one of its own).
inline std::vector<std::string> RunPageFolders() {
    const std::string root = TempRoot();
    std::vector<std::string> folders;
    for (const std::string& name : plat::ListFolders(root))
        if (name.rfind("run-", 0) == 0) folders.push_back(plat::JoinPath(root, name));
    return folders;
}

// Page file `number` of the run whose folder holds one.
inline std::string PageFilePath(int number) {
    for (const std::string& folder : RunPageFolders()) {
        const std::string path = plat::JoinPath(folder, std::to_string(number) + ".tmp");
        if (plat::FileExists(path)) return path;
    }
    return plat::JoinPath(TempRoot(), std::to_string(number) + ".tmp");
}

inline Page ReadPage(int number) {
    TMemoryStream s;
    s.LoadFromFile(PageFilePath(number));
    Page page;
    page.doc = ReadPageFile(s, kPageFileVersion);
    for (auto& line : page.doc->Lines) {
        std::vector<std::string> texts;
        for (TReportCell* c : line->Cells) texts.push_back(plat::FromGbk(c->CellText));
        page.lines.push_back(texts);
    }
    return page;
}

// Page files on disk: in the temp folder and in every run's folder.
inline int PageFilesOnDisk() {
    int n = 0;
    std::vector<std::string> folders = RunPageFolders();
    folders.push_back(TempRoot());
    for (const std::string& folder : folders)
        for (const std::string& file : plat::ListFiles(folder))
            n += file.size() > 4 && file.compare(file.size() - 4, 4, ".tmp") == 0;
    return n;
}

// A data folder under the test's module folder.
inline void EnsureDataFolder() { plat::CreateDir(plat::NativeName(GetDataPath())); }

// The module folder that run folders and sweeps use (VELORA_MODULE_DIR), for a scope.
class ModuleFolderIs {
public:
    explicit ModuleFolderIs(const std::string& folder) : previous_(getenv("VELORA_MODULE_DIR")) {
        setenv("VELORA_MODULE_DIR", folder.c_str(), 1);
    }
    ~ModuleFolderIs() { setenv("VELORA_MODULE_DIR", previous_.c_str(), 1); }
    ModuleFolderIs(const ModuleFolderIs&) = delete;
    ModuleFolderIs& operator=(const ModuleFolderIs&) = delete;

private:
    std::string previous_;
};

// A module folder of the test's own, with its data and temp folders, in force while the object
// lives: "<base>/<name>", base being the module folder in force before (or another folder, such
// as a FUSE mount).
class OwnDataFolder {
public:
    explicit OwnDataFolder(const std::string& name, const std::string& base = std::string())
        : previous_(getenv("VELORA_MODULE_DIR")), module_(plat::JoinPath(base.empty() ? previous_ : base, name)) {
        plat::RemoveFolder(module_);
        plat::CreateDir(module_);
        setenv("VELORA_MODULE_DIR", module_.c_str(), 1);
        EnsureDataFolder();
        plat::CreateDir(Temp());
    }
    ~OwnDataFolder() {
        chmod(Temp().c_str(), 0755);
        setenv("VELORA_MODULE_DIR", previous_.c_str(), 1);
        plat::RemoveFolder(module_);
    }
    OwnDataFolder(const OwnDataFolder&) = delete;
    OwnDataFolder& operator=(const OwnDataFolder&) = delete;
    std::string Temp() const { return plat::JoinPath(module_, "data/temp"); }

private:
    std::string previous_, module_;
};

}  // namespace runtest
