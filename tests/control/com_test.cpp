// The control's COM surface: registration, creation through the class factory, dispatch by name
// and DISPID, property types and Boolean conventions, events and the sink.
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include "common/resource_bitmap.h"
#include "control_fixture.h"
#include "platform/base/registry.h"
#include "platform/base/version.h"

using namespace controltest;

// Registers through the loaded library and checks the class, ProgID, type library and interface
// keys. It then unregisters and checks that the class, ProgID and interface keys are gone.
TEST_F(ControlTest, RegistrationWritesTheClassEntriesAndUnregistrationRemovesThem) {
    ASSERT_TRUE(server.Load(PENDREL_LIBRARY)) << server.Error();
    ASSERT_EQ(server.RegisterServer(), S_OK);
    const std::string cls = ClassKey(CLSID_Pendrel);
    EXPECT_EQ(RegisteredServerPath(CLSID_Pendrel), std::string(PENDREL_LIBRARY));
    EXPECT_EQ(Registry::ReadString(cls, "").value_or(""), "Pendrel Control");
    EXPECT_EQ(Registry::ReadString(cls + "\\ProgID", "").value_or(""), "PendrelProj.Pendrel");
    EXPECT_EQ(Registry::ReadString(ProgIdKey("PendrelProj.Pendrel") + "\\CLSID", "").value_or(""),
              GuidToString(CLSID_Pendrel));
    EXPECT_EQ(Registry::ReadString(cls + "\\MiscStatus\\1", "").value_or(""), "73728");
    EXPECT_TRUE(Registry::KeyExists(cls + "\\Control"));
    EXPECT_TRUE(Registry::KeyExists(cls + "\\ToolboxBitmap32"));
    // has_value tells a missing ThreadingModel value apart from an empty one, which value_or would
    // hide.
    EXPECT_FALSE(Registry::ReadString(cls + "\\InprocServer32", "ThreadingModel").has_value());
    EXPECT_EQ(Registry::ReadString(cls + "\\TypeLib", "").value_or(""), "{65910C98-5F19-4CF4-910F-D08981B5DED0}");
    EXPECT_EQ(Registry::ReadString(TypeLibKey(LIBID_PendrelProj) + "\\1.0", "").value_or(""), "PendrelProj Library");
    EXPECT_TRUE(Registry::KeyExists(InterfaceKey(IID_IPendrel)));

    ASSERT_EQ(server.UnregisterServer(), S_OK);
    EXPECT_EQ(RegisteredServerPath(CLSID_Pendrel), "");
    EXPECT_FALSE(Registry::KeyExists(cls));
    EXPECT_FALSE(Registry::KeyExists(ProgIdKey("PendrelProj.Pendrel")));
    EXPECT_FALSE(Registry::KeyExists(InterfaceKey(IID_IPendrel)));
}

// The registry names the bitmap as the library path plus resource id 1. The test then reads that
// resource from the library itself and checks that it decodes as a 16 by 16, 16-colour image.
TEST_F(ControlTest, TheToolboxBitmapTheRegistrationNamesIsInTheLibrary) {
    ASSERT_TRUE(server.Load(PENDREL_LIBRARY)) << server.Error();
    ASSERT_EQ(server.RegisterServer(), S_OK);
    EXPECT_EQ(Registry::ReadString(ClassKey(CLSID_Pendrel) + "\\ToolboxBitmap32", "").value_or(""),
              std::string(PENDREL_LIBRARY) + ", 1");
    ASSERT_EQ(server.UnregisterServer(), S_OK);

    const QImage image = testing_support::ResourceBitmap(PENDREL_LIBRARY, 1);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(16, 16));
    EXPECT_EQ(image.colorCount(), 16);
    // navy on white, with both colours present
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(1, 5), qRgb(0, 0, 128));
    // Counting navy pixels: more than none and fewer than all 256 shows that both colours are
    // present, not a plain fill.
    int ink = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ink += image.pixel(x, y) == qRgb(0, 0, 128);
    EXPECT_GT(ink, 0);
    EXPECT_LT(ink, 256);
}

TEST_F(ControlTest, ClassFactoryCreatesTheControlWithItsInterfaces) {
    ASSERT_TRUE(server.Load(PENDREL_LIBRARY)) << server.Error();
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(server.GetClassObject(CLSID_Pendrel, IClassFactory::IID, factory.PutVoid()), S_OK);
    ComPtr<IUnknown> other;
    // Asking for a class the library does not serve, here the type library's id, must fail with
    // CLASS_E_CLASSNOTAVAILABLE.
    EXPECT_EQ(server.GetClassObject(LIBID_PendrelProj, IClassFactory::IID, other.PutVoid()), CLASS_E_CLASSNOTAVAILABLE);
    ComPtr<IPendrel> control;
    ASSERT_EQ(factory->CreateInstance(nullptr, IPendrel::IID, control.PutVoid()), S_OK);
    EXPECT_TRUE(control.As<IDispatch>());
    EXPECT_TRUE(control.As<IConnectionPointContainer>());
    EXPECT_TRUE(control.As<IOleObject>());
    EXPECT_TRUE(control.As<IPendrelWindow>());
    // S_FALSE while the factory and control are held; once both pointers are cleared below,
    // CanUnloadNow must answer S_OK.
    EXPECT_EQ(server.CanUnloadNow(), S_FALSE);
    // the vtable half of the dual interface
    int32_t value = -5;
    // value starts at -5 so that the out argument is seen to be written: SetQuickPrint(3) leaves 3
    // there.
    EXPECT_EQ(control->SetQuickPrint(3, &value), S_OK);
    EXPECT_EQ(value, 3);
    control = nullptr;
    factory = nullptr;
    EXPECT_EQ(server.CanUnloadNow(), S_OK);
}

// Each name must map to its fixed DISPID through DispIdOf. Names match without regard to case, and
// unknown ones answer DISP_E_UNKNOWNNAME.
TEST_F(ControlTest, MembersAnswerByNameWithTheirDispids) {
    Page& p = Create();
    const std::pair<const char*, DISPID> members[] = {
        {"Visible", 201},         {"AutoScroll", 202},     {"AutoSize", 203},       {"AxBorderStyle", 204},
        {"Caption", -518},        {"Color", -501},         {"Font", -512},          {"KeyPreview", 205},
        {"PixelsPerInch", 206},   {"PrintScale", 207},     {"Scaled", 208},         {"Active", 209},
        {"DropTarget", 210},      {"HelpFile", 211},       {"ScreenSnap", 212},     {"SnapBuffer", 213},
        {"DoubleBuffered", 214},  {"AlignDisabled", 215},  {"VisibleDockClientCount", 216},
        {"Enabled", -514},        {"AboutBox", 552},       {"PrintReport", 217},    {"GetRpt_FieldList", 218},
        {"SetcompanyData", 219},  {"GetCanCloseSelf", 220}, {"QuickPosPrint", 221}, {"UnRegisterHotKeys", 222},
        {"SetQuickPrint", 223},
    };
    for (const auto& [name, id] : members) {
        DISPID got = 0;
        EXPECT_EQ(DispIdOf(p.control.Get(), name, &got), S_OK) << name;
        EXPECT_EQ(got, id) << name;
    }
    DISPID got = 0;
    EXPECT_EQ(DispIdOf(p.control.Get(), "printreport", &got), S_OK);  // names ignore case
    EXPECT_EQ(got, 217);
    // Print begins both PrintReport and PrintScale, yet a prefix alone finds no member.
    EXPECT_EQ(DispIdOf(p.control.Get(), "Print", &got), DISP_E_UNKNOWNNAME);

    // by DISPID: SetQuickPrint (223) with its default argument
    Variant result;
    // With no argument SetQuickPrint takes its default and answers 0; given 2, it answers 2.
    EXPECT_EQ(InvokeById(p.control.Get(), 223, DISPATCH_METHOD, {}, &result), S_OK);
    EXPECT_EQ(result, Variant(int32_t(0)));
    EXPECT_EQ(InvokeById(p.control.Get(), 223, DISPATCH_METHOD, {Variant(int32_t(2))}, &result), S_OK);
    EXPECT_EQ(result, Variant(int32_t(2)));
}

// Each property is set and read back through IDispatch. The window must show the change, and the
// getter must answer with the automation type: VT_BOOL for flags, VT_BSTR for text.
TEST_F(ControlTest, PropertiesForwardToTheWindowWithAutomationTypes) {
    Page& p = Create();
    IDispatch* c = p.control.Get();
    Variant v;
    p.window->show();
    ASSERT_EQ(GetProperty(c, "Visible", &v), S_OK);
    EXPECT_EQ(v.Type(), VT_BOOL);
    EXPECT_EQ(v.BoolVal(), VARIANT_TRUE);
    // An integer 0 given for a Boolean still hides the window.
    ASSERT_EQ(PutProperty(c, "Visible", Variant(int32_t(0))), S_OK);
    EXPECT_FALSE(p.window->isVisible());

    // any non-zero value sets a Boolean; the getter answers -1
    ASSERT_EQ(PutProperty(c, "AutoScroll", Variant(int32_t(5))), S_OK);
    ASSERT_EQ(GetProperty(c, "AutoScroll", &v), S_OK);
    EXPECT_EQ(v.Type(), VT_BOOL);
    EXPECT_EQ(v.BoolVal(), VARIANT_TRUE);
    ASSERT_EQ(PutProperty(c, "AutoScroll", Variant(int32_t(0))), S_OK);
    ASSERT_EQ(GetProperty(c, "AutoScroll", &v), S_OK);
    EXPECT_EQ(v.BoolVal(), VARIANT_FALSE);

    ASSERT_EQ(GetProperty(c, "Caption", &v), S_OK);
    EXPECT_EQ(v.Type(), VT_BSTR);
    EXPECT_EQ(Utf8FromBstr(v.Str()), "报表设计器");
    ASSERT_EQ(PutProperty(c, "Caption", Variant(BstrFromUtf8("打印"))), S_OK);
    EXPECT_EQ(p.window->windowTitle().toStdString(), "打印");

    ASSERT_EQ(PutProperty(c, "Enabled", Variant(false)), S_OK);
    EXPECT_FALSE(p.window->isEnabled());
    ASSERT_EQ(GetProperty(c, "Enabled", &v), S_OK);
    EXPECT_EQ(v.BoolVal(), VARIANT_FALSE);

    ASSERT_EQ(PutProperty(c, "Color", Variant(int32_t(0x0000FF))), S_OK);  // red as COLORREF
    // A COLORREF keeps red in its low byte, so 0x0000FF becomes QColor(255, 0, 0) and reads back
    // as the same integer.
    EXPECT_EQ(p.window->palette().color(QPalette::Window), QColor(255, 0, 0));
    ASSERT_EQ(GetProperty(c, "Color", &v), S_OK);
    EXPECT_EQ(v.ToInt32(), 0x0000FF);

    ASSERT_EQ(GetProperty(c, "PixelsPerInch", &v), S_OK);
    EXPECT_EQ(v, Variant(int32_t(96)));
    ASSERT_EQ(PutProperty(c, "AxBorderStyle", Variant(int32_t(afbSunken))), S_OK);
    ASSERT_EQ(GetProperty(c, "AxBorderStyle", &v), S_OK);
    EXPECT_EQ(v, Variant(int32_t(afbSunken)));
    ASSERT_EQ(PutProperty(c, "HelpFile", Variant(BstrFromUtf8("帮助.chm"))), S_OK);
    ASSERT_EQ(GetProperty(c, "HelpFile", &v), S_OK);
    EXPECT_EQ(Utf8FromBstr(v.Str()), "帮助.chm");

    // read-only properties have no setter
    for (const char* name : {"Active", "AlignDisabled", "VisibleDockClientCount"}) {
        EXPECT_EQ(GetProperty(c, name, &v), S_OK) << name;
        // Any failing HRESULT is accepted for the write, while the read must succeed.
        EXPECT_TRUE(FAILED(PutProperty(c, name, Variant(int32_t(1))))) << name;
    }
}

// Font is a dispatch object, and setting Bold or Size on it changes the window's own font at once.
TEST_F(ControlTest, FontIsAnObjectOverTheWindowsFont) {
    Page& p = Create();
    Variant v;
    ASSERT_EQ(GetProperty(p.control.Get(), "Font", &v), S_OK);
    ComPtr<IDispatch> font = v.ToDispatch();
    ASSERT_TRUE(font);
    ASSERT_EQ(PutProperty(font.Get(), "Bold", Variant(true)), S_OK);
    EXPECT_TRUE(p.window->font().bold());
    ASSERT_EQ(PutProperty(font.Get(), "Size", Variant(15.0)), S_OK);
    EXPECT_DOUBLE_EQ(p.window->font().pointSizeF(), 15.0);

    // put and putref both take another font object's settings
    Page& other = Create();
    Variant otherFont;
    ASSERT_EQ(GetProperty(other.control.Get(), "Font", &otherFont), S_OK);
    ASSERT_EQ(PutProperty(otherFont.ToDispatch().Get(), "Italic", Variant(true)), S_OK);
    // Changing the other page's font object leaves this window alone until that object is assigned
    // to it.
    EXPECT_FALSE(p.window->font().italic());
    ASSERT_EQ(PutRefProperty(p.control.Get(), "Font", otherFont), S_OK);
    EXPECT_TRUE(p.window->font().italic());
    ASSERT_EQ(PutProperty(otherFont.ToDispatch().Get(), "Italic", Variant(false)), S_OK);
    // Plain put copies the settings as putref did: the other font's Italic is now false, so this
    // window loses italic again.
    ASSERT_EQ(PutProperty(p.control.Get(), "Font", otherFont), S_OK);
    EXPECT_FALSE(p.window->font().italic());
}

// Paint, click and double-click must reach an advised sink. Before Advise, the same input must run
// with no sink and without failing.
TEST_F(ControlTest, EventsReachTheSink) {
    Page& p = Create();
    // without a sink nothing is fired and nothing fails
    p.window->show();
    p.window->repaint();
    QTest::mouseClick(p.window, Qt::LeftButton, {}, QPoint(2, 2));

    ComPtr<EventSink> sink = MakeComObject<EventSink>();
    uint32_t cookie = 0;
    ASSERT_EQ(AdviseSink(p.control.Get(), DIID_IPendrelEvents, sink->GetUnknown(), &cookie), S_OK);
    // Waits until the window is exposed so that the repaint really paints; at least one OnPaint is
    // expected, since more may come.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.window));
    p.window->repaint();
    EXPECT_GE(sink->Count(DISPID_OnPaint), 1);
    // One press, one release and one double-click are sent straight to the window, so the sink's
    // counts can be compared with exactly 1.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, {}, {});
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(p.window, &press);
    QApplication::sendEvent(p.window, &release);
    QApplication::sendEvent(p.window, &twice);
    EXPECT_EQ(sink->Count(DISPID_OnClick), 1);
    EXPECT_EQ(sink->Count(DISPID_OnDblClick), 1);

    // the control tells OnDestroy as it goes
    sink->events.clear();
    // The sink is still advised while the page is released, so the OnDestroy fired during the
    // release reaches it.
    Release(p);
    EXPECT_EQ(sink->Count(DISPID_OnDestroy), 1);
}

// With KeyPreview on, the sink sees each key before the combo box and may replace it, or swallow
// it by answering 0; the recorder shows what the combo got.
TEST_F(ControlTest, KeyPressSinkChangesOrSuppressesTheKey) {
    Page& p = Create();
    ComPtr<EventSink> sink = MakeComObject<EventSink>();
    uint32_t cookie = 0;
    ASSERT_EQ(AdviseSink(p.control.Get(), DIID_IPendrelEvents, sink->GetUnknown(), &cookie), S_OK);

    // what reaches the combo box after the form has previewed the key
    struct Recorder : QObject {
        std::vector<std::string> texts;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyPress) texts.push_back(static_cast<QKeyEvent*>(e)->text().toStdString());
            // Returning false lets every key go on to the combo; the filter only records the key's
            // text.
            return false;
        }
    } recorder;
    QComboBox* combo = p.Combo();
    combo->installEventFilter(&recorder);
    ASSERT_EQ(PutProperty(p.control.Get(), "KeyPreview", Variant(true)), S_OK);

    struct Case {
        std::optional<int16_t> replacement;
        std::vector<std::string> reached;
    };
    // No replacement passes 'a', 'b' passes 'b', and 0 passes nothing. 0x162 passes 'b' because
    // its low byte is 0x62.
    const Case cases[] = {{std::nullopt, {"a"}}, {int16_t('b'), {"b"}}, {int16_t(0), {}}, {int16_t(0x162), {"b"}}};
    for (const Case& c : cases) {
        sink->keys.clear();
        recorder.texts.clear();
        sink->replacement = c.replacement;
        QTest::keyClick(combo, Qt::Key_A);
        // The sink always receives the original 'a', whatever it answers.
        EXPECT_EQ(sink->keys, std::vector<int16_t>{'a'});
        EXPECT_EQ(recorder.texts, c.reached);  // only the low byte of the value counts
    }
    // A Chinese character goes to the sink as its two GBK bytes, one event each.
    const Case chinese[] = {{std::nullopt, {"中"}}, {int16_t('b'), {"bb"}}, {int16_t(0), {}}};
    for (const Case& c : chinese) {
        sink->keys.clear();
        recorder.texts.clear();
        sink->replacement = c.replacement;
        // 中 arrives as one key event carrying the text, and the sink gets one event for each of
        // its two bytes.
        QTest::sendKeyEvent(QTest::Press, combo, Qt::Key_unknown, QString::fromUtf8("中"), Qt::NoModifier);
        EXPECT_EQ(sink->keys, (std::vector<int16_t>{0xD6, 0xD0}));
        // Replacing each byte with 'b' gives the combo "bb", and 0 for both bytes swallows the
        // character.
        EXPECT_EQ(recorder.texts, c.reached);
    }
    // The filter is removed before the local recorder is destroyed.
    combo->removeEventFilter(&recorder);
}
