/*
 * Turns a save failure, or an exception that ended a recording thread, into a fixed message for
 * the outcome box; kNone gives empty text.
 */
#include "record/outcome_text.h"

#include <new>
#include <system_error>

namespace orvamy {

std::string_view SaveFailureText(SaveFailure failure) {
  switch (failure) {
    case SaveFailure::kNone: return "";
    case SaveFailure::kNotBegun: return "录像没有开始";
    case SaveFailure::kNothingRecorded: return "没有录到任何画面";
    case SaveFailure::kDiskFull: return "磁盘已满";
    case SaveFailure::kFramesNotStored: return "录像的帧无法写入磁盘（临时文件夹和保存文件夹都无法写入）";
    case SaveFailure::kTemporaryFileRemoved: return "录像的临时文件已被删除";
    case SaveFailure::kFolderNotWritable: return "文件夹无法写入（只读、没有权限或已不存在）";
    case SaveFailure::kNoFreeName: return "找不到可用的文件名";
    case SaveFailure::kEncoderFailed: return "GIF 编码出错（可能是内存不足）";
  }
  // Reached only for a value outside the named enumerators, since every listed case returns above.
  return "未知错误";
}

std::string_view RecordingFaultText(const std::exception* fault) {
  // A null fault makes both casts yield null, so null and any exception other than bad_alloc or
  // system_error get the last, internal-error text.
  if (dynamic_cast<const std::bad_alloc*>(fault) != nullptr) return "内存不足";
  if (dynamic_cast<const std::system_error*>(fault) != nullptr) return "系统资源不足";
  return "程序内部错误";
}

}  // namespace orvamy
