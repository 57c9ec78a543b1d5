// The updater's own texts (Japanese only), written in UTF-8 and used in Shift-JIS.
#pragma once
#include <string>

#include "win32/codepage.h"

namespace ks::updater::text {

// The constants below are UTF-8, so each must pass through S or Format before it reaches the
// Shift-JIS interface; S converts anew on every call.
inline std::string S(const char* utf8) { return win32::Utf8ToSjis(utf8); }

inline constexpr const char* kTitleConfirm = "確認";
inline constexpr const char* kTitleError = "エラー";
inline constexpr const char* kTitleUpdateError = "更新エラー";
inline constexpr const char* kWrongDestination = "インストール先が正しくありません。";
inline constexpr const char* kCannotUpdateVersion = "このバージョンへの更新はできません。";
// Format treats %d like %s: the disk number must be passed as text.
inline constexpr const char* kInsertDisk = "%d 枚目のｱｯﾌﾟﾃﾞｲﾄFDをｾｯﾄしてください。";
inline constexpr const char* kCancelled = "ｱｯﾌﾟﾃﾞｲﾄを取消しました。";
inline constexpr const char* kNoSystemName = "ｼｽﾃﾑ名称が取得できませんでした。";
// The file name is expected in Shift-JIS, as Format does not convert its argument.
inline constexpr const char* kCopyFailed = "%sの更新に失敗しました。";
inline constexpr const char* kAttributesFailed = "%sの属性更新に失敗しました。";
inline constexpr const char* kUpdated = "システムは正常に更新されました。";
// Our own additions: why an update failed, and what became of the installation.
inline constexpr const char* kNothingChanged = "インストール先のファイルは変更していません。";
inline constexpr const char* kRestored = "インストール先は更新前の状態に戻しました。";
inline constexpr const char* kNotRestored = "インストール先を元に戻せませんでした。次回の起動時に元に戻します。";
inline constexpr const char* kInterruptedRolledBack =
    "前回の更新は途中で中断されていました。インストール先は更新前の状態に戻しました。";
inline constexpr const char* kInterruptedCompleted =
    "前回の更新は途中で中断されていましたが、ファイルの置き換えは済んでいました。更新は完了しています。";
inline constexpr const char* kInterruptedUnchanged =
    "前回の更新は途中で中断されていました。インストール先のファイルは変更されていませんでした。";
inline constexpr const char* kInterruptedWasUndone =
    "前回の更新は失敗し、インストール先は更新前の状態に戻してありました。後片付けを済ませました。";
inline constexpr const char* kInterruptedFailed = "前回の中断された更新を元に戻せませんでした: %s";
inline constexpr const char* kInterruptedRetry = "次回の起動時にもう一度元に戻します。";
inline constexpr const char* kInterruptedUnprovable =
    "前回の中断された更新の状態を確かめられないため、インストール先は何も変更していません: %s";
// The two literals join into one string with a single %s.
inline constexpr const char* kInterruptedAskPerson =
    "更新の記録 %s の new（新しいファイル）と old（元のファイル）を確かめてファイルを戻し、"
    "このフォルダを削除してから、もう一度更新してください。";
// The process id arrives as text, as LockOwner reports it.
inline constexpr const char* kBusy = "別の更新が実行中です（プロセス %s）。";
inline constexpr const char* kUpdating = "ファイルを更新しています。";
inline constexpr const char* kSourceMissing = "%s が見つかりません。";
inline constexpr const char* kNoDrive = "ドライブ %s がありません。";
inline constexpr const char* kNoSpace = "ディスクの空き容量が足りません";
inline constexpr const char* kIoError = "ディスクの読み書きでエラーが起きました";
inline constexpr const char* kDenied = "書き込みが許可されていません";
inline constexpr const char* kLink = "シンボリックリンクを通るため書き込みません";
inline constexpr const char* kOtherKind = "同じ名前で種類の違うものがあります";
inline constexpr const char* kOutside = "インストール先の外になります";

inline constexpr const char* kFont = "ＭＳ Ｐゴシック";
inline constexpr const char* kCaptionMaster = "マスタ調整機能付";
inline constexpr const char* kCaptionUpdate = "アップデート";
// The CR LF pair inside the static text breaks the heading into two lines.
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
  // '%' is ASCII and below the Shift-JIS trail-byte range, so searching the converted text finds
  // only a real placeholder.
  std::size_t at = f.find('%');
  if (at == std::string::npos || at + 1 >= f.size()) return f;
  // Only the first placeholder is replaced, dropping both of its characters: "%sX" with "A.DLL"
  // gives "A.DLL" followed by "X"; a '%' as the last character or no '%' at all returns the text
  // unchanged.
  return f.substr(0, at) + sjisArg + f.substr(at + 2);
}

}  // namespace ks::updater::text
