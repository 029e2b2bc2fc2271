/*
 * Turns an errno value into text for people. SystemErrorText gives an operator-facing sentence for
 * the usual file and port failures, and falls back to ErrnoText for any other value, putting the
 * system's words after the number. On Windows, ErrnoText supplies those words itself for the
 * network values and hands the rest to strerror.
 */
#include "platform/SystemErrorText.h"

#include <cerrno>
#include <cstring>

namespace orv {

std::string SystemErrorText(int error) {
  switch (error) {
    case EADDRINUSE: return "端口已被其他程序占用";
    case EADDRNOTAVAIL: return "本机没有这个地址";
    case EACCES: return "没有权限";
    case EPERM: return "不允许此操作";
    case EROFS: return "文件系统是只读的";
    case ENOSPC: return "磁盘空间已满";
#ifdef EDQUOT  // not in the Windows C runtime (Windows reports a full quota as ENOSPC)
    case EDQUOT: return "磁盘配额已用完";
#endif
    case ENOENT: return "文件或文件夹不存在";
    case ENOTDIR: return "路径中有一项不是文件夹";
    case EISDIR: return "这是一个文件夹";
    case EIO: return "磁盘读写错误";
    // Too many open files in the process (EMFILE) and in the whole system (ENFILE) read the same
    // to the operator.
    case EMFILE:
    case ENFILE: return "打开的文件太多";
    case ENOMEM: return "内存不足";
    case EINVAL: return "参数无效";
    default: break;
  }
  // ECONNREFUSED, for one, has no case above, so it comes out as the fixed prefix, its number, a
  // full-width colon and the system's own text.
  return "系统错误 " + std::to_string(error) + "：" + ErrnoText(error);
}

std::string ErrnoText(int error) {
#ifdef _WIN32
  switch (error) {
    case EADDRINUSE: return "Address already in use";
    case EADDRNOTAVAIL: return "Cannot assign requested address";
    case ECONNREFUSED: return "Connection refused";
    case ECONNRESET: return "Connection reset by peer";
    case ECONNABORTED: return "Software caused connection abort";
    case ETIMEDOUT: return "Connection timed out";
    case ENOTCONN: return "Transport endpoint is not connected";
    case ENOBUFS: return "No buffer space available";
    case ENETUNREACH: return "Network is unreachable";
    case EHOSTUNREACH: return "No route to host";
    case EWOULDBLOCK: return "Resource temporarily unavailable";
    default: break;
  }
#endif
  return std::strerror(error);
}

}  // namespace orv
