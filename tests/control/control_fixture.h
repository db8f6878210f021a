// The print-manager control as a page would have it: PendrelProj loaded with dlopen, the control
// created through its class factory, given a client site and an event sink, in a module folder
// of its own (VELORA_MODULE_DIR) whose data folder each test fills.
#pragma once
// GCC 12 warns falsely about moves of std::variant field values built in place by the table
// writers below and their callers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/cups_queue.h"
#include "control/PendrelProj_i.h"
#include "engine/styles/StyleDatabase.h"
#include "platform/com/com_server.h"
#include "platform/com/com_site.h"
#include "platform/data/dataset.h"
#include "platform/base/files.h"
#include "platform/base/registry.h"
#include "platform/ui/hotkeys.h"
#include "common/recording_presenter.h"
#include "sample/SampleBill.h"

namespace controltest {

using namespace plat;

// A sink of IPendrelEvents: counts each event; OnKeyPress records the key and puts
// `replacement` in its place when one is set.
class EventSink final : public DispatchObject<EventSink, IDispatch> {
public:
    static const DispatchTable& DispatchMembers() {
        static const DispatchTableOf<EventSink> table({
            Event("OnActivate", DISPID_OnActivate),
            Event("OnClick", DISPID_OnClick),
            Event("OnCreate", DISPID_OnCreate),
            Event("OnDblClick", DISPID_OnDblClick),
            Event("OnDestroy", DISPID_OnDestroy),
            Event("OnDeactivate", DISPID_OnDeactivate),
            Event("OnPaint", DISPID_OnPaint),
            {"OnKeyPress", DISPID_OnKeyPress, MemberKind::Method, {InOut("Key", VT_I2)},
             [](EventSink& s, DispCall& c) {
                 s.keys.push_back(c.Short(0));
                 if (s.replacement) c.SetOut(0, Variant(*s.replacement));
                 return S_OK;
             }},
        });
        return table;
    }
    void* FindInterface(REFIID iid) override {
        if (iid == DIID_IPendrelEvents) return static_cast<IDispatch*>(this);
        return DispatchObject::FindInterface(iid);
    }
    int Count(DISPID id) const {
        int n = 0;
        for (DISPID e : events) n += e == id;
        return n;
    }

    std::vector<DISPID> events;
    std::vector<int16_t> keys;
    std::optional<int16_t> replacement;

private:
    static DispatchTableOf<EventSink>::Entry Event(const char* name, DISPID id) {
        return {name, id, MemberKind::Method, {}, [id](EventSink& s, DispCall&) {
                    s.events.push_back(id);
                    return S_OK;
                }};
    }
};

// One control with its page.
struct Page {
    ComPtr<IDispatch> control;
    ComPtr<HostClientSite> site;
    int closes = 0;
    QWidget* window = nullptr;

    QPushButton* Button(const char* name) const { return window->findChild<QPushButton*>(name); }
    QComboBox* Combo() const { return window->findChild<QComboBox*>("Cb_PrintType"); }
    std::vector<std::string> ComboItems() const {
        std::vector<std::string> items;
        for (int i = 0; i < Combo()->count(); ++i) items.push_back(Combo()->itemText(i).toStdString());
        return items;
    }
    bool ActionButtonsEnabled() const {
        return Button("btn_start")->isEnabled() && Button("btn_privew")->isEnabled() &&
               Button("btn_edit")->isEnabled() && Button("btnexcel")->isEnabled();
    }
};

class ControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousModuleDir_ = getenv("VELORA_MODULE_DIR") ? getenv("VELORA_MODULE_DIR") : "";
        char tmpl[] = "/tmp/velora-control-XXXXXX";
        dir = mkdtemp(tmpl);
        data = JoinPath(dir, "data");
        CreateDir(data);
        setenv("VELORA_MODULE_DIR", dir.c_str(), 1);
        log = JoinPath(dir, "sheetout.log");
        setenv("SHEETOUT_TEST_LOG", log.c_str(), 1);
        boxes = std::make_unique<testing_support::RecordingPresenter>();
    }
    void TearDown() override {
        pages.clear();
        server.Unload();
        boxes.reset();
        setenv("VELORA_MODULE_DIR", previousModuleDir_.c_str(), 1);
        unsetenv("SHEETOUT_TEST_LOG");
        std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0) {
        }
    }

    // Loads the library (once) and creates a control with its site and window.
    Page& Create() {
        if (!server.Loaded()) {
            EXPECT_TRUE(server.Load(PENDREL_LIBRARY)) << server.Error();
        }
        auto page = std::make_unique<Page>();
        Page* p = page.get();
        EXPECT_EQ(server.CreateInstance(CLSID_Pendrel, page->control), S_OK);
        page->site = MakeComObject<HostClientSite>([p] { ++p->closes; });
        if (auto ole = page->control.As<IOleObject>()) ole->SetClientSite(page->site.Get());
        if (auto w = page->control.As<IPendrelWindow>()) page->window = w->Window();
        EXPECT_NE(page->window, nullptr);
        pages.push_back(std::move(page));
        return *p;
    }
    Page& page() { return *pages.front(); }
    // Drops a control (its window goes with it).
    void Release(Page& p) {
        for (auto it = pages.begin(); it != pages.end(); ++it)
            if (it->get() == &p) {
                pages.erase(it);
                return;
            }
    }

    // Writes a table file of the data folder: .xml in the XML form, others binary.
    void WriteTable(const std::string& file, const std::vector<TFieldDef>& fields,
                    const std::vector<std::vector<FieldValue>>& rows) {
        TClientDataSet t;
        for (const TFieldDef& f : fields) t.FieldDefs().Add(f);
        t.CreateDataSet();
        for (const auto& row : rows) t.AppendRecord(row);
        const bool xml = file.size() > 4 && file.substr(file.size() - 4) == ".xml";
        t.SaveToFile(ToGbk(JoinPath(data, file)), xml ? dfXML : dfBinary);
    }
    // A master table with a style number, a style name and the company fields.
    void WriteMaster(const std::string& file, int32_t style, const std::string& nameUtf8,
                     bool companyFields = true, bool record = true) {
        std::vector<TFieldDef> fields = {{G("样式编号"), ftInteger, 0, false, 0}, {G("样式名称"), ftString, 40, false, 0}};
        std::vector<FieldValue> row = {FieldValue(int64_t(style)), FieldValue(G(nameUtf8))};
        if (companyFields) {
            for (const char* f : {"公司全名", "公司编号", "联系人", "地址", "电话", "邮编", "税号", "开户银行", "公司账号",
                                  "公司备注"}) {
                fields.push_back({G(f), ftString, 10, false, 0});
                row.push_back(FieldValue(G("旧值")));
            }
        }
        std::vector<std::vector<FieldValue>> rows;
        if (record) rows.push_back(row);
        WriteTable(file, fields, rows);
    }
    void WriteDetail(const std::string& file, const std::string& valueUtf8) {
        WriteTable(file, {{G("名称"), ftString, 20, false, 0}}, {{FieldValue(G(valueUtf8))}});
    }

    std::vector<std::string> Log() const {
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // A packet the Sheetout double was given ("master" or "detail"), loaded into a table.
    std::unique_ptr<TClientDataSet> Exported(const char* which = "master") const {
        std::ifstream in(log + "." + which, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        auto t = std::make_unique<TClientDataSet>();
        t->SetData(bytes);
        return t;
    }
    // Exports through the control's button with the double of a variant folder beside it.
    void ExportWith(Page& p, const std::string& variant) {
        const std::string folder = std::string(CONTROL_TEST_DIR) + "/" + variant;
        std::remove(JoinPath(dir, "Sheetout.dll").c_str());
        if (!variant.empty())
            if (std::system(("cp '" + folder + "/Sheetout.dll' '" + dir + "/'").c_str()) != 0) ADD_FAILURE() << "copy failed";
        std::remove(log.c_str());
        p.Button("btnexcel")->click();
    }

    HRESULT Call(Page& p, const char* name, const std::vector<Variant>& args, Variant* result = nullptr,
                 EXCEPINFO* excep = nullptr) {
        return CallMethod(p.control.Get(), name, args, result, excep);
    }

    // The report name the designer form opened (from its caption), or nullopt without a form.
    static std::optional<std::string> DesignerReportName() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != "TdesignForm") continue;
            const QString title = w->windowTitle();
            const int a = title.indexOf(QString::fromUtf8("【"));
            const int b = title.lastIndexOf(QString::fromUtf8("】"));
            if (a < 0 || b < a) return std::string();
            return title.mid(a + 1, b - a - 1).toStdString();
        }
        return std::nullopt;
    }
    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> texts;
        for (const auto& m : boxes->messages) texts.push_back(m.text);
        return texts;
    }

    std::string dir, data, log;
    InprocServer server;
    std::vector<std::unique_ptr<Page>> pages;
    std::unique_ptr<testing_support::RecordingPresenter> boxes;

private:
    std::string previousModuleDir_;
};

// A control over the sample bill: its data files and basic style in the data folder, printing
// on the built-in PDF printer into <dir>/pdf. The default printer settings are restored after.
class BillControlTest : public ControlTest {
protected:
    explicit BillControlTest(int detailRows) : detailRows_(detailRows) {}
    void SetUp() override {
        ControlTest::SetUp();
        pdf = JoinPath(dir, "pdf");
        CreateDir(pdf);
        previousPrinter_ = Registry::ReadString(kPrinting, "DefaultPrinter");
        previousFolder_ = Registry::ReadString(kPrinting, "PdfOutputFolder");
        Registry::WriteString(kPrinting, "DefaultPrinter", "Velora PDF");
        Registry::WriteString(kPrinting, "PdfOutputFolder", ToGbk(pdf));
        TClientDataSet master, detail;
        master.SetData(sample::MasterPacket());
        detail.SetData(sample::DetailPacket(detailRows_));
        master.SaveToFile(ToGbk(JoinPath(data, "table_b.xml")), dfXML);
        detail.SaveToFile(ToGbk(JoinPath(data, "table_m.xml")), dfXML);
        TMemoryStream bill;
        sample::WriteBillTemplate(bill);
        TStyleDatabase styles(ToGbk(JoinPath(data, "RPDB.mdb")));
        ASSERT_TRUE(styles.WriteRPTMode(0, sample::BasicStyleFile(), AnsiString(), bill));
    }
    void TearDown() override {
        ControlTest::TearDown();
        if (previousPrinter_) Registry::WriteString(kPrinting, "DefaultPrinter", *previousPrinter_);
        else Registry::DeleteValue(kPrinting, "DefaultPrinter");
        if (previousFolder_) Registry::WriteString(kPrinting, "PdfOutputFolder", *previousFolder_);
        else Registry::DeleteValue(kPrinting, "PdfOutputFolder");
    }
    size_t PdfCount() const { return ListFiles(pdf).size(); }
    // The text of the one PDF printed; empty unless exactly one was.
    std::string OnlyPdfText() const {
        auto files = ListFiles(pdf);
        if (files.size() != 1) return {};
        return testing_support::RunCommand("pdftotext -layout '" + JoinPath(pdf, files[0]) + "' -");
    }

    std::string pdf;

private:
    static constexpr const char* kPrinting = "Software\\Velora\\Printing";
    int detailRows_;
    std::optional<AnsiString> previousPrinter_, previousFolder_;
};

}  // namespace controltest
