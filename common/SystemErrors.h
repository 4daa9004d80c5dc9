// The Chinese text of a failed system call's errno value, for the messages of
// every layer: the user never sees the C library's English.
#pragma once

#include <cerrno>
#include <string>

namespace varnel {

// Maps an errno value to a fixed Chinese phrase through one switch, in which related codes may
// share a phrase. The number comes in as an argument, so the caller must take errno before another
// call can overwrite it. A code that has no case still gives a text, one that ends in the number.
inline std::string systemErrorText(int error) {
    switch (error) {
        case ENOENT:
            return "文件或文件夹不存在";
        case ENOTDIR:
            return "路径中有一部分不是文件夹";
        case EACCES:
        case EPERM:
            return "没有权限";
        case EISDIR:
            return "这是一个文件夹，不是文件";
        case ENOSPC:
            return "磁盘空间不足";
        case EDQUOT:
            return "磁盘配额已用完";
        case EFBIG:
            return "文件太大";
        case EROFS:
            return "磁盘是只读的";
        case ENAMETOOLONG:
            return "文件名或路径太长";
        case EEXIST:
            return "文件已经存在";
        case EIO:
            return "磁盘读写出错";
        case EMFILE:
        case ENFILE:
            return "打开的文件太多";
        case ENOMEM:
            return "内存不足";
        case EBUSY:
        case ETXTBSY:
            return "文件正被其他程序使用";
        case EXDEV:
            return "不能跨磁盘移动文件";
        case ELOOP:
            return "路径中的链接太多（可能是循环链接）";
        case ENXIO:
        case ENODEV:
            return "设备不存在或不可用";
        case EAGAIN:
            return "资源暂时不可用";
        case EINVAL:
            return "参数无效";
        // On Linux ENOTSUP has this same value, so it lands here too, and a case of its own would
        // not compile.
        case EOPNOTSUPP:
            return "文件系统不支持这个操作";
        case EPIPE:
            return "管道已关闭";
        case ESTALE:
            return "网络文件已失效";
        default:
            // Zero comes here as well.
            return "系统错误，编号 " + std::to_string(error);
    }
}

}  // namespace varnel
