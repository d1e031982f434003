<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>tova::CommandLine</name>
    <message>
        <source>値を読めません: </source>
        <translation>unreadable value: </translation>
    </message>
    <message>
        <source>不明なオプションです: </source>
        <translation>unknown option: </translation>
    </message>
    <message>
        <source>%1 が二回指定されています</source>
        <translation>%1 is given twice</translation>
    </message>
    <message>
        <source>%1 には値が必要です</source>
        <translation>%1 needs a value</translation>
    </message>
    <message>
        <source>余分な引数です: </source>
        <translation>unexpected argument: </translation>
    </message>
    <message>
        <source>%1 がありません</source>
        <translation>missing %1</translation>
    </message>
    <message>
        <source>%1 と %2 は同時に使えません</source>
        <translation>%1 and %2 cannot be used together</translation>
    </message>
    <message>
        <source>--window-id: ウィンドウ ID ではありません: %1</source>
        <translation>--window-id: not a window id: %1</translation>
    </message>
    <message>
        <source>--size: 幅x高さ (それぞれ 1 から 16384) で指定してください: %1</source>
        <translation>--size: give WIDTHxHEIGHT, each 1 to 16384: %1</translation>
    </message>
    <message>
        <source>--ticks: 正の整数で指定してください: %1</source>
        <translation>--ticks: give a positive whole number: %1</translation>
    </message>
    <message>
        <source>不明なオプションです: %1</source>
        <translation>unknown option: %1</translation>
    </message>
    <message>
        <source>--export-frames には --size と --ticks が必要です</source>
        <translation>--export-frames needs --size and --ticks</translation>
    </message>
    <message>
        <source>--size、--ticks、--scene は --export-frames と共に使います</source>
        <translation>--size, --ticks and --scene go with --export-frames</translation>
    </message>
    <message>
        <source>--unset-scene は --set-scene や --export-frames と同時に使えません</source>
        <translation>--unset-scene cannot be used with --set-scene or --export-frames</translation>
    </message>
    <message>
        <source>--export-frames と --set-scene は同時に使えません</source>
        <translation>--export-frames and --set-scene cannot be used together</translation>
    </message>
    <message>
        <source>--root と --window-id は同時に使えません</source>
        <translation>--root and --window-id cannot be used together</translation>
    </message>
    <message>
        <source>余分な引数です: %1</source>
        <translation>unexpected argument: %1</translation>
    </message>
</context>
<context>
    <name>tova::TApplication</name>
    <message>
        <source>不明なエラーが発生しました</source>
        <translation>An unknown error occurred</translation>
    </message>
</context>
<context>
    <name>tova::Usage</name>
    <message>
        <source>シーンファイル IN を読み、現在の形式で OUT に保存する</source>
        <translation>read the scene file IN and save it in the current format as OUT</translation>
    </message>
    <message>
        <source>SCENE の隣のフォルダ dist/名前 に配布ファイルを作成する</source>
        <translation>build the distribution of SCENE in the folder dist/NAME beside it</translation>
    </message>
    <message>
        <source>動画の幅と高さ (画素)</source>
        <translation>width and height of the video in pixels</translation>
    </message>
    <message>
        <source>動画の長さ (秒)</source>
        <translation>length of the video in seconds</translation>
    </message>
    <message>
        <source>1 秒あたりのコマ数</source>
        <translation>frames per second</translation>
    </message>
    <message>
        <source>SCENE を動画ファイル OUT に書き出す (形式は拡張子 .mp4 .webm .gif で決まる)</source>
        <translation>write SCENE as the video file OUT (the format follows its extension: .mp4, .webm, .gif)</translation>
    </message>
    <message>
        <source>アニメーションするスクリーンセーバのシーンを作ります。SCENE を指定すると、そのシーンファイルを開きます。</source>
        <translation>Makes the scenes of an animated screen saver. With SCENE, that scene file is opened.</translation>
    </message>
    <message>
        <source>終了コード: 0 成功、1 失敗 (理由は標準エラー出力)、2 コマンドラインの誤り。
設定ファイル: $XDG_CONFIG_HOME/Velmora/tovaedit.reg。詳しくは man tovaedit。</source>
        <translation>Exit status: 0 success, 1 failure (the reason on standard error), 2 command-line error.
Settings file: $XDG_CONFIG_HOME/Velmora/tovaedit.reg. See man tovaedit.</translation>
    </message>
    <message>
        <source>開くシーンファイル (.sdt)</source>
        <translation>scene file (.sdt) to open</translation>
    </message>
    <message>
        <source>この説明を表示して終了する</source>
        <translation>show this help and exit</translation>
    </message>
    <message>
        <source>版を表示して終了する</source>
        <translation>show the version and exit</translation>
    </message>
    <message>
        <source>スクリーンセーバ: このコピーに登録されたシーンを全画面で繰り返し再生します。
Windows のスイッチは最初の引数の先頭 2 文字だけで判定します。</source>
        <translation>Screen saver: plays the scene registered for this copy full screen, in a loop.
Only the first two characters of the first argument count as the Windows switch.</translation>
    </message>
    <message>
        <source>終了コード: 0 終了 (スクリーンセーバとして)、1 コマンドの失敗 (理由は標準エラー出力)、
2 コマンドラインの誤り。詳しくは man Tova.scr。</source>
        <translation>Exit status: 0 ended (as a screen saver), 1 a command failed (the reason on standard error),
2 command-line error. See man Tova.scr.</translation>
    </message>
    <message>
        <source>全画面で再生する (他のスイッチや引数なしでも同じ)</source>
        <translation>play full screen (also any other switch, or none)</translation>
    </message>
    <message>
        <source>設定ダイアログを開く</source>
        <translation>open the settings dialog</translation>
    </message>
    <message>
        <source>何もせずに終了する (プレビューは表示しない)</source>
        <translation>end at once (no preview)</translation>
    </message>
    <message>
        <source>何もせずに終了する (パスワードは扱わない)</source>
        <translation>end at once (no password)</translation>
    </message>
    <message>
        <source>XScreenSaver のルートウィンドウに描く (XSCREENSAVER_WINDOW も同じ)</source>
        <translation>draw into XScreenSaver's root window (so does XSCREENSAVER_WINDOW)</translation>
    </message>
    <message>
        <source>ウィンドウ ID のウィンドウに描く</source>
        <translation>draw into the window ID</translation>
    </message>
    <message>
        <source>FILE をこのコピーのシーンとして登録する</source>
        <translation>register FILE as the scene of this copy</translation>
    </message>
    <message>
        <source>このコピーのシーンの登録を消す</source>
        <translation>forget the scene of this copy</translation>
    </message>
    <message>
        <source>コマを DIR/frame-0000.png から順に書き出す</source>
        <translation>write frames as DIR/frame-0000.png onwards</translation>
    </message>
    <message>
        <source>コマの幅と高さ (画素)</source>
        <translation>width and height of a frame in pixels</translation>
    </message>
    <message>
        <source>書き出すコマの数 (1 コマ 100 ミリ秒)</source>
        <translation>number of frames (100 ms each)</translation>
    </message>
    <message>
        <source>登録されたシーンの代わりに FILE を書き出す</source>
        <translation>export FILE instead of the registered scene</translation>
    </message>
    <message>
        <source>使い方: </source>
        <translation>Usage: </translation>
    </message>
</context>
</TS>