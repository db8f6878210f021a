#include "engine/support/Config.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ui/messages.h"
#include "engine/support/Utils.h"
#include "platform/base/files.h"
#include "platform/base/stream.h"

namespace {

// Lines of a configuration file: each ends at an LF, a CR right before the LF belongs to
// the line end; a last line without an LF is kept. `ended` tells whether the line had an LF.
struct ConfigLine {
    std::string text;
    bool ended;
};

std::vector<ConfigLine> SplitConfigLines(const std::string& content) {
    std::vector<ConfigLine> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t lf = content.find('\n', start);
        if (lf == std::string::npos) {
            lines.push_back({content.substr(start), false});
            break;
        }
        size_t end = lf;
        if (end > start && content[end - 1] == '\r') --end;
        lines.push_back({content.substr(start, end - start), true});
        start = lf + 1;
    }
    return lines;
}

// The key part of a line (before its first "=", trailing blanks dropped) equals Key.
bool LineHasKey(const std::string& line, const AnsiString& key) {
    size_t eq = line.find('=');
    std::string name = line.substr(0, eq);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return plat::SameTextAscii(name, key);
}

}  // namespace

void GetConfig(const AnsiString& Key, const AnsiString& FileName, AnsiString& Value) {
    Value.clear();
    const AnsiString path = FileName.empty() ? FindDataFile(GetModulePath(), "CONFIG.CFG") : FileName;
    const AnsiString key = plat::UpperAscii(Key);

    std::ifstream in(plat::NativeName(path), std::ios::binary);
    if (!in || plat::DirectoryExists(plat::NativeName(path))) {
        ShowInfo(G("提示信息（GetConfig）配置文件") + path + G("打开错误"));
        return;
    }
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();

    std::vector<ConfigLine> lines = SplitConfigLines(content);
    for (const ConfigLine& line : lines) {
        if (!LineHasKey(line.text, key)) continue;
        size_t eq = line.text.find('=');
        if (eq != std::string::npos) TrimTrailingSpaces(line.text.substr(eq + 1), Value);
        return;
    }

    // Unknown key: add "KEY=" in front of a closing "END".
    std::vector<std::string> out;
    bool endRemoved = false;
    for (const ConfigLine& line : lines) {
        if (!endRemoved && plat::SameTextAscii(line.text, "END")) {
            endRemoved = true;
            continue;
        }
        out.push_back(line.text);
    }
    out.push_back(key + "=");
    out.push_back("END");
    std::string text;
    for (const std::string& line : out) text += line + "\r\n";
    TFileStream file(plat::NativeName(path), TFileMode::fmCreate);
    file.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    file.Flush();
}
