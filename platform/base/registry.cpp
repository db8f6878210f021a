#include "platform/base/registry.h"
#include "platform/base/files.h"
#include "platform/base/qtext.h"

#include <QSettings>
#include <QStandardPaths>

#include <cstdlib>

namespace plat {
namespace {

// Keys map to QSettings groups: "A\B\C" becomes "A/B/C"; a key's own marker lives
// under "<group>/.key" so that empty keys exist too.
QString Group(const std::string& key) {
    QString g = ToQ(key);
    g.replace('\\', '/');
    while (g.startsWith('/')) g.remove(0, 1);
    while (g.endsWith('/')) g.chop(1);
    return g;
}

QString ValueKey(const std::string& key, const std::string& name) {
    return Group(key) + "/v:" + ToQ(name);
}

// The settings object of an open batch: every call of the batch works on it.
QSettings* g_batch = nullptr;

// The settings to work on: the batch's, or a fresh one deleted after the call.
std::unique_ptr<QSettings, void (*)(QSettings*)> Open() {
    if (g_batch) return {g_batch, [](QSettings*) {}};
    return {new QSettings(QString::fromStdString(Registry::FilePath()), QSettings::IniFormat),
            [](QSettings* s) { delete s; }};
}

void WriteOut(QSettings& s) {
    s.sync();
    if (s.status() != QSettings::NoError) throw ERegistryException(G("无法写入设置文件 ") + ToGbk(Registry::FilePath()));
}

// Writes the file now, or at the end of the batch.
void Sync(QSettings& s) {
    if (&s != g_batch) WriteOut(s);
}

}  // namespace

std::string Registry::FilePath() {
    if (const char* p = std::getenv("VELORA_REGISTRY"); p && *p) return p;
    // The user's configuration folder; with HOME unset the home folder comes from the user database.
    QString base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') base = xdg;
    else if (const std::string home = HomeFolder(); !home.empty()) base = QString::fromStdString(home) + "/.config";
    else base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Only the name: the folder is made by the first write (QSettings makes a file's folders).
    return (base + "/Velora/registry.ini").toStdString();
}

void Registry::Batch(const std::function<void()>& calls) {
    if (g_batch) return calls();
    QSettings settings(QString::fromStdString(FilePath()), QSettings::IniFormat);
    g_batch = &settings;
    try {
        calls();
    } catch (...) {
        g_batch = nullptr;
        throw;
    }
    g_batch = nullptr;
    WriteOut(settings);
}

bool Registry::KeyExists(const std::string& key) { return Open()->contains(Group(key) + "/.key"); }

void Registry::CreateKey(const std::string& key) {
    auto s = Open();
    if (!s->contains(Group(key) + "/.key")) {
        s->setValue(Group(key) + "/.key", true);
        Sync(*s);
    }
}

void Registry::DeleteKey(const std::string& key) {
    auto s = Open();
    s->remove(Group(key));
    Sync(*s);
}

std::optional<RegValue> Registry::ReadValue(const std::string& key, const std::string& name) {
    auto s = Open();
    QVariant v = s->value(ValueKey(key, name));
    if (!v.isValid()) return std::nullopt;
    QString text = v.toString();
    if (text.startsWith("d:")) return RegValue(static_cast<int32_t>(text.mid(2).toInt()));
    if (text.startsWith("s:")) return RegValue(plat::FromQ(text.mid(2)));
    return RegValue(plat::FromQ(text));
}

std::optional<AnsiString> Registry::ReadString(const std::string& key, const std::string& name) {
    auto v = ReadValue(key, name);
    if (!v) return std::nullopt;
    if (auto* text = std::get_if<AnsiString>(&*v)) return *text;
    throw ERegistryException(G("设置项“") + name + G("”的数据类型不对"));
}

void Registry::WriteString(const std::string& key, const std::string& name, const AnsiString& value) {
    auto s = Open();
    s->setValue(Group(key) + "/.key", true);
    s->setValue(ValueKey(key, name), "s:" + ToQ(value));
    Sync(*s);
}

void Registry::WriteInteger(const std::string& key, const std::string& name, int32_t value) {
    auto s = Open();
    s->setValue(Group(key) + "/.key", true);
    s->setValue(ValueKey(key, name), "d:" + QString::number(value));
    Sync(*s);
}

void Registry::DeleteValue(const std::string& key, const std::string& name) {
    auto s = Open();
    s->remove(ValueKey(key, name));
    Sync(*s);
}

}  // namespace plat
