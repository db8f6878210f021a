/*
 * Turns system error codes into the user's message text. Common file errno values map to fixed
 * Chinese phrases, and some pairs share one (EACCES and EPERM, EMFILE and ENFILE, EBUSY and
 * ETXTBSY). Any other code falls back to the C library's strerror text, converted with ToGbk. The
 * stream read and write messages are fixed phrases.
 */
#include "platform/base/errors.h"

#include <cerrno>
#include <cstring>

AnsiString SystemErrorText(int code) {
    switch (code) {
        case EACCES:
        case EPERM: return G("没有访问权限");
        case ENOENT: return G("文件或文件夹不存在");
        case ENOTDIR: return G("路径中有一部分不是文件夹");
        case EISDIR: return G("这是一个文件夹，不是文件");
        case ENOSPC: return G("磁盘空间不足");
        case EDQUOT: return G("超出了磁盘配额");
        case EROFS: return G("文件系统是只读的");
        case EEXIST: return G("文件已经存在");
        case ENAMETOOLONG: return G("文件名太长");
        case EMFILE:
        case ENFILE: return G("打开的文件太多");
        case EIO: return G("输入输出错误");
        case EFBIG: return G("文件太大");
        case EBUSY:
        case ETXTBSY: return G("文件正在使用中");
        default: return plat::ToGbk(std::strerror(code));
    }
}

AnsiString StreamReadErrorText() { return G("读取数据出错"); }
AnsiString StreamWriteErrorText() { return G("写入数据出错"); }
