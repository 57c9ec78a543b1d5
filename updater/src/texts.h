// The updater's own texts (Japanese only), written in UTF-8 and used in Shift-JIS.
#pragma once
#include <string>

#include "win32/codepage.h"

namespace ks::updater::text {

inline std::string S(const char* utf8) { return win32::Utf8ToSjis(utf8); }

inline constexpr const char* kTitleConfirm = "確認";
inline constexpr const char* kTitleError = "エラー";
inline constexpr const char* kTitleUpdateError = "更新エラー";
inline constexpr const char* kWrongDestination = "インストール先が正しくありません。";
inline constexpr const char* kCannotUpdateVersion = "このバージョンへの更新はできません。";
inline constexpr const char* kInsertDisk = "%d 枚目のｱｯﾌﾟﾃﾞｲﾄFDをｾｯﾄしてください。";
inline constexpr const char* kCancelled = "ｱｯﾌﾟﾃﾞｲﾄを取消しました。";
inline constexpr const char* kNoSystemName = "ｼｽﾃﾑ名称が取得できませんでした。";
inline constexpr const char* kCopyFailed = "%sの更新に失敗しました。";
inline constexpr const char* kAttributesFailed = "%sの属性更新に失敗しました。";
inline constexpr const char* kUpdated = "システムは正常に更新されました。";

inline constexpr const char* kFont = "ＭＳ Ｐゴシック";
inline constexpr const char* kCaptionMaster = "マスタ調整機能付";
inline constexpr const char* kCaptionUpdate = "アップデート";
inline constexpr const char* kNotesHeading = "ｲﾝｽﾄｰﾙを開始します。\r\n下記の注意項目を確認して下さい。";
inline constexpr const char* kStart = "開始";
inline constexpr const char* kCancel = "取消";
inline constexpr const char* kDriveHeading = "ｲﾝｽﾄｰﾙ先\r\nﾄﾞﾗｲﾌﾞ";
inline constexpr const char* kFolderHeading = "ｲﾝｽﾄｰﾙ先ﾌｫﾙﾀﾞ";
inline constexpr const char* kBack = "戻る";
inline constexpr const char* kNext = "次へ";
inline constexpr const char* kUpdateTo = "更新先：";
inline constexpr const char* kUpdate = "更新";

// "%s" / "%d" replaced by a Shift-JIS argument.
inline std::string Format(const char* utf8, const std::string& sjisArg) {
  std::string f = S(utf8);
  std::size_t at = f.find('%');
  if (at == std::string::npos || at + 1 >= f.size()) return f;
  return f.substr(0, at) + sjisArg + f.substr(at + 2);
}

}  // namespace ks::updater::text
