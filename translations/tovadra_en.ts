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
        <source>余分な引数です: %1</source>
        <translation>unexpected argument: %1</translation>
    </message>
    <message>
        <source>シーンファイル %1 がありません</source>
        <translation>The scene file %1 does not exist</translation>
    </message>
    <message>
        <source>--stop は --wallpaper と共に使います</source>
        <translation>--stop goes with --wallpaper</translation>
    </message>
    <message>
        <source>--wallpaper は他のコマンドと同時に使えません</source>
        <translation>--wallpaper cannot be combined with another command</translation>
    </message>
    <message>
        <source>--wallpaper --stop には --scene を付けません</source>
        <translation>--wallpaper --stop takes no --scene</translation>
    </message>
</context>
<context>
    <name>tova::Distribution</name>
    <message>
        <source>スクリーンセーバ本体 %1 が見つからないため、配布ファイルを作成できません。</source>
        <translation>The screen saver program %1 was not found, so the distribution files cannot be made.</translation>
    </message>
    <message>
        <source>%1 はシーンファイルとして読み込めないため、配布ファイルを作成できません。</source>
        <translation>%1 cannot be read as a scene file, so the distribution files cannot be made.</translation>
    </message>
</context>
<context>
    <name>tova::Errors</name>
    <message>
        <source>文字コード cp932 が使えません</source>
        <translation>The cp932 character set is not available</translation>
    </message>
    <message>
        <source>文字「%1」は保存できません（シフトJISで表せない文字です）</source>
        <translation>The character &quot;%1&quot; cannot be saved (Shift JIS has no such character)</translation>
    </message>
    <message>
        <source>ファイル %1 を作成できません</source>
        <translation>Cannot create the file %1</translation>
    </message>
    <message>
        <source>ファイル %1 は開けません</source>
        <translation>Cannot open the file %1</translation>
    </message>
    <message>
        <source>ファイル %1 を作成できません（%2）</source>
        <translation>Cannot create the file %1 (%2)</translation>
    </message>
    <message>
        <source>ストリームへの書き込みエラー（%1）</source>
        <translation>Stream write error (%1)</translation>
    </message>
    <message>
        <source>フォルダです</source>
        <translation>it is a folder</translation>
    </message>
    <message>
        <source>通常のファイルではありません（デバイスやパイプには保存できません）</source>
        <translation>it is not a regular file (nothing can be saved to a device or a pipe)</translation>
    </message>
    <message>
        <source>ディスクの空き容量が足りません</source>
        <translation>not enough free space on the disk</translation>
    </message>
    <message>
        <source>ディスクの使用量の上限に達しました</source>
        <translation>the disk quota is used up</translation>
    </message>
    <message>
        <source>途中のフォルダ名がフォルダではありません</source>
        <translation>a folder on the way is not a folder</translation>
    </message>
    <message>
        <source>アクセスが許可されていません</source>
        <translation>access is not permitted</translation>
    </message>
    <message>
        <source>読み取り専用の場所です</source>
        <translation>the place is read-only</translation>
    </message>
    <message>
        <source>保存先のフォルダがありません</source>
        <translation>the folder to save in does not exist</translation>
    </message>
    <message>
        <source>名前が長すぎます</source>
        <translation>the name is too long</translation>
    </message>
    <message>
        <source>ファイルが大きすぎます</source>
        <translation>the file is too large</translation>
    </message>
    <message>
        <source>ディスクの読み書きでエラーが起きました</source>
        <translation>an error occurred while reading or writing the disk</translation>
    </message>
    <message>
        <source>開いているファイルが多すぎます</source>
        <translation>too many files are open</translation>
    </message>
    <message>
        <source>シンボリックリンクが循環しています</source>
        <translation>symbolic links form a loop</translation>
    </message>
    <message>
        <source>別のディスクへは移動できません</source>
        <translation>cannot move to another disk</translation>
    </message>
    <message>
        <source>保存先のフォルダに書き込む権限がありません</source>
        <translation>no permission to write in the folder to save in</translation>
    </message>
    <message>
        <source>システムがファイルの操作を拒みました（エラー番号 %1）</source>
        <translation>the system refused the file operation (error number %1)</translation>
    </message>
    <message>
        <source>書き込みに失敗しました</source>
        <translation>writing failed</translation>
    </message>
    <message>
        <source>ストリームからの読み込みエラー</source>
        <translation>Stream read error</translation>
    </message>
    <message>
        <source>ストリームへの書き込みエラー</source>
        <translation>Stream write error</translation>
    </message>
    <message>
        <source>範囲チェックエラー</source>
        <translation>Range check error</translation>
    </message>
    <message>
        <source>整数のオーバーフロー</source>
        <translation>Integer overflow</translation>
    </message>
    <message>
        <source>画像ファイル %1 は読み込めない形式です</source>
        <translation>The picture file %1 is of a kind that cannot be loaded</translation>
    </message>
    <message>
        <source>画像ファイル %1 は大きすぎて読み込めません（%2 × %3 ピクセル）</source>
        <translation>The picture file %1 is too large to load (%2 × %3 pixels)</translation>
    </message>
    <message>
        <source>画像ファイル %1 を読み込むためのメモリが足りません</source>
        <translation>Not enough memory to load the picture file %1</translation>
    </message>
    <message>
        <source>画像ファイル %1 は描画に手間がかかりすぎるため読み込めません</source>
        <translation>The picture file %1 takes too much work to draw, so it cannot be loaded</translation>
    </message>
    <message>
        <source>シーンファイル %1 の画像は合わせて大きすぎるため読み込めません（1 つのシーンの画像は合計 %2 メガピクセルまでです）</source>
        <translation>The pictures of the scene file %1 are too large together, so it cannot be loaded (the pictures of one scene may have %2 megapixels in all)</translation>
    </message>
    <message>
        <source>フォルダではありません（リンクはたどりません）</source>
        <translation>it is not a folder (links are not followed)</translation>
    </message>
    <message>
        <source>配布ファイル以外のファイルがフォルダにあります</source>
        <translation>the folder holds files other than the distribution files</translation>
    </message>
    <message>
        <source>ファイル %1 は再生できるMIDIファイルではありません</source>
        <translation>The file %1 is not a MIDI file that can be played</translation>
    </message>
    <message>
        <source>MIDIシンセサイザを準備できません</source>
        <translation>Cannot prepare the MIDI synthesizer</translation>
    </message>
    <message>
        <source>General MIDI のサウンドフォントが見つかりません</source>
        <translation>No General MIDI SoundFont was found</translation>
    </message>
    <message>
        <source>レジストリ値 &apos;%1&apos; のデータ型が正しくありません</source>
        <translation>The registry value &apos;%1&apos; has the wrong data type</translation>
    </message>
    <message>
        <source>レジストリ値 &apos;%1&apos; を読み込めません</source>
        <translation>Cannot read the registry value &apos;%1&apos;</translation>
    </message>
    <message>
        <source>レジストリ値 &apos;%1&apos; を書き込めません</source>
        <translation>Cannot write the registry value &apos;%1&apos;</translation>
    </message>
    <message>
        <source>この版ではこの機能はありません</source>
        <translation>This edition does not have this feature</translation>
    </message>
    <message>
        <source>キャラクタは 1 つのシーンに %1 個までです</source>
        <translation>A scene holds at most %1 characters</translation>
    </message>
    <message>
        <source>シーンファイル %1 はキャラクタが多すぎるため読み込めません（1 つのシーンのキャラクタは %2 個までです）</source>
        <translation>The scene file %1 cannot be opened: it has too many characters (a scene holds at most %2)</translation>
    </message>
    <message>
        <source>設定ファイル %1 は通常のファイルではないため使えません（%2）。このファイルを削除するか、通常のファイルに置き換えてください</source>
        <translation>The settings file %1 cannot be used because it is not a regular file (%2). Delete it or replace it with a regular file</translation>
    </message>
    <message>
        <source>デバイスやパイプです</source>
        <translation>it is a device or a pipe</translation>
    </message>
    <message>
        <source>別のユーザーが作ったリンクです</source>
        <translation>it is a link made by another user</translation>
    </message>
    <message>
        <source>リンク先のファイルがありません</source>
        <translation>the file the link points to does not exist</translation>
    </message>
    <message>
        <source>画面に接続できません。この操作には X または Wayland のディスプレイ (DISPLAY / WAYLAND_DISPLAY) が必要です</source>
        <translation>Cannot connect to a screen. This needs an X or Wayland display (DISPLAY / WAYLAND_DISPLAY)</translation>
    </message>
    <message>
        <source>ファイル %1 に書き込めません（%2）</source>
        <translation>Cannot write to the file %1 (%2)</translation>
    </message>
    <message>
        <source>読み込むファイル %1 と同じファイルです</source>
        <translation>it is the same file as %1, which is being read</translation>
    </message>
</context>
<context>
    <name>tova::Runtime</name>
    <message>
        <source>再生するシーンファイルが設定されていません</source>
        <translation>No scene file is set to be played</translation>
    </message>
    <message>
        <source>この画面ではデスクトップを取り込めないため、背景を黒にします</source>
        <translation>The desktop cannot be captured on this screen, so the background is black</translation>
    </message>
    <message>
        <source>ディスプレイとの接続が切れました</source>
        <translation>the connection to the display was lost</translation>
    </message>
    <message>
        <source>画面に接続できません。この操作には X のディスプレイ (DISPLAY) が必要です</source>
        <translation>Cannot connect to a screen. This needs an X display (DISPLAY)</translation>
    </message>
    <message>
        <source>プレビューのウィンドウを作れません</source>
        <translation>The preview window cannot be made</translation>
    </message>
    <message>
        <source>デスクトップはすでに別のプログラム (アイコンを表示するファイルマネージャなど) が描いています。その下に置いた壁紙は見えないため、壁紙を始めません</source>
        <translation>Another program (a file manager showing icons, for example) already draws the desktop. A wallpaper below it could not be seen, so it is not started</translation>
    </message>
    <message>
        <source>ウィンドウ %1 がありません</source>
        <translation>There is no window %1</translation>
    </message>
    <message>
        <source>この版は Wayland のデスクトップに壁紙を表示できません</source>
        <translation>This version cannot show a wallpaper on a Wayland desktop</translation>
    </message>
    <message>
        <source>Wayland のディスプレイに接続できません (WAYLAND_DISPLAY)</source>
        <translation>Cannot connect to the Wayland display (WAYLAND_DISPLAY)</translation>
    </message>
    <message>
        <source>このデスクトップ (Wayland) は背景の層 (layer-shell) に対応していないため、壁紙を表示できません。sway、Hyprland、labwc、KDE Plasma などで使えます</source>
        <translation>This Wayland desktop has no background layer (layer-shell), so no wallpaper can be shown. It works on sway, Hyprland, labwc, KDE Plasma and others</translation>
    </message>
    <message>
        <source>壁紙の画面に使うメモリを確保できません</source>
        <translation>Not enough memory for the wallpaper&apos;s picture</translation>
    </message>
    <message>
        <source>壁紙にするシーンが決まっていません。シーンファイルを指定してください</source>
        <translation>No scene is chosen for the wallpaper. Name a scene file</translation>
    </message>
    <message>
        <source>BGM を再生できません: %1</source>
        <translation>Cannot play the music: %1</translation>
    </message>
    <message>
        <source>再生中の壁紙が終わりません</source>
        <translation>The wallpaper playing does not end</translation>
    </message>
</context>
<context>
    <name>tova::Scene</name>
    <message>
        <source>setGraphic : 範囲エラーです</source>
        <translation>setGraphic : range error</translation>
    </message>
    <message>
        <source>%1「%2」は保存できません。%3</source>
        <translation>The %1 &quot;%2&quot; cannot be saved. %3</translation>
    </message>
    <message>
        <source>%1「%2」は長すぎるため保存できません（シフトJISで %3 バイトまで、この名前は %4 バイトです）</source>
        <translation>The %1 &quot;%2&quot; is too long to be saved (at most %3 bytes in Shift JIS; this name has %4 bytes)</translation>
    </message>
    <message>
        <source>ファイル %1 は大きすぎるため保存できません</source>
        <translation>The file %1 is too large to be saved</translation>
    </message>
    <message>
        <source>このシーンの画像は合わせて大きすぎるため保存できません（1 つのシーンの画像は合計 %1 メガピクセルまでです）。画像を減らすか小さくしてください</source>
        <translation>The pictures of this scene are too large together to be saved (the pictures of one scene may have %1 megapixels in all). Use fewer or smaller pictures</translation>
    </message>
    <message>
        <source>BGM の名前</source>
        <translation>music name</translation>
    </message>
    <message>
        <source>キャラクタの名前</source>
        <translation>character name</translation>
    </message>
    <message>
        <source>%1（背景の画像）</source>
        <translation>%1 (the background picture)</translation>
    </message>
    <message>
        <source>%1（キャラクタ「%2」の %3 枚目の画像）</source>
        <translation>%1 (picture %3 of the character &quot;%2&quot;)</translation>
    </message>
    <message>
        <source>%1 はフォルダのため、シーンファイルとして開けません</source>
        <translation>%1 is a folder, so it cannot be opened as a scene file</translation>
    </message>
    <message>
        <source>シーンファイル %1 がありません</source>
        <translation>The scene file %1 does not exist</translation>
    </message>
    <message>
        <source>シーンファイル %1 は壊れているため読み込めません</source>
        <translation>The scene file %1 is damaged and cannot be loaded</translation>
    </message>
    <message>
        <source>%1 はシーンファイルではありません</source>
        <translation>%1 is not a scene file</translation>
    </message>
    <message>
        <source>ご使用のソフトのバージョンが古いため、開くことが出来ません。
新しいバージョンのソフトをダウンロードしてください。</source>
        <translation>This version of the software is too old to open the file.
Please download a newer version.</translation>
    </message>
    <message>
        <source>%1（%2 番目のキャラクタの %3 枚目の画像）</source>
        <translation>%1 (picture %3 of character %2)</translation>
    </message>
    <message>
        <source>TAbsLoadStream: 255 文字以上の ReadString には対応していません</source>
        <translation>TAbsLoadStream: ReadString of 255 characters or more is not supported</translation>
    </message>
</context>
<context>
    <name>tova::TAboutDlg</name>
    <message>
        <source>バージョン情報</source>
        <translation>About</translation>
    </message>
    <message>
        <source>スクリーンセーバ作成ソフト</source>
        <translation>Screen saver maker</translation>
    </message>
</context>
<context>
    <name>tova::TApplication</name>
    <message>
        <source>不明なエラーが発生しました</source>
        <translation>An unknown error occurred</translation>
    </message>
    <message>
        <source>画面の色数 (%1 ビット) には対応していません。15 ビット以上の画面で使ってください。</source>
        <translation>A screen of %1-bit colour is not supported. Use a screen of 15 bits or more.</translation>
    </message>
</context>
<context>
    <name>tova::TDialogs</name>
    <message>
        <source>%1 は既に存在します。
置き換えますか?</source>
        <translation>%1 already exists.
Do you want to replace it?</translation>
    </message>
    <message>
        <source>保存しない</source>
        <translation>Don&apos;t Save</translation>
    </message>
</context>
<context>
    <name>tova::THelpViewer</name>
    <message>
        <source>ヘルプ</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>ヘルプファイル %1 を開けません。</source>
        <translation>Cannot open the help file %1.</translation>
    </message>
</context>
<context>
    <name>tova::TMakeGraphForm</name>
    <message>
        <source>キャラクタを作る</source>
        <translation>Make Characters</translation>
    </message>
    <message>
        <source>ヘルプ(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>クリックしてキャラクタの画像をロードしてください</source>
        <translation>Click a box to load a picture of the character</translation>
    </message>
    <message>
        <source>キャラクタ</source>
        <translation>Character</translation>
    </message>
    <message>
        <source>キャラクタの画像を選んでください</source>
        <translation>Choose a picture for the character</translation>
    </message>
    <message>
        <source>画像の読み込み</source>
        <translation>Load Picture</translation>
    </message>
    <message>
        <source>アニメーション</source>
        <translation>Animation</translation>
    </message>
    <message>
        <source>「%1」は %2 コマのアニメーションです。
この箱から後ろの箱へ、%3 コマを読み込みますか？
「いいえ」を選ぶと最初のコマだけを読み込みます。</source>
        <translation>&quot;%1&quot; is an animation of %2 frames.
Load %3 frames into this box and the boxes after it?
Choose &quot;No&quot; to load the first frame only.</translation>
    </message>
    <message>
        <source>%1 (%2 コマ目)</source>
        <translation>%1 (frame %2)</translation>
    </message>
    <message>
        <source>この絵を削除してよろしいですか？</source>
        <translation>Delete this picture?</translation>
    </message>
    <message>
        <source>絵の削除</source>
        <translation>Delete Picture</translation>
    </message>
    <message>
        <source>輪郭の透明化</source>
        <translation>Transparent Outline</translation>
    </message>
    <message>
        <source>名前の設定</source>
        <translation>Set Name</translation>
    </message>
    <message>
        <source>キャラクタの名前を入力してください。</source>
        <translation>Enter the name of the character.</translation>
    </message>
    <message>
        <source>絵を削除する(&amp;D)</source>
        <translation>&amp;Delete Picture</translation>
    </message>
    <message>
        <source>輪郭の透明化(&amp;T)</source>
        <translation>&amp;Transparent Outline</translation>
    </message>
    <message>
        <source>名前を設定</source>
        <translation>Set Name</translation>
    </message>
    <message>
        <source>「%1」の %2 コマは合わせて大きすぎるため読み込めません（1 つのシーンの画像は合計 %3 メガピクセルまでです）</source>
        <translation>The %2 frames of &quot;%1&quot; are too large together, so they cannot be loaded (the pictures of one scene may have %3 megapixels in all).</translation>
    </message>
    <message>
        <source>「%1」のコマを読み込んでいます…</source>
        <translation>Loading the frames of &quot;%1&quot;…</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>tova::TMakeMoveForm</name>
    <message>
        <source>動きをつける</source>
        <translation>Record Motion</translation>
    </message>
    <message>
        <source>キャラクタ</source>
        <translation>Characters</translation>
    </message>
    <message>
        <source>クリックしてキャラクタを選択します</source>
        <translation>Click to select a character</translation>
    </message>
    <message>
        <source>動きを削除</source>
        <translation>Delete Motion</translation>
    </message>
    <message>
        <source>選択したキャラクタの動きをすべてなくす</source>
        <translation>Remove all motion of the selected character</translation>
    </message>
    <message>
        <source>時間経過</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>ﾍﾙﾌﾟ</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>左の欄からキャラクタを選択して 右のゾーンでマウスの左ボタンを下げながら自由に動かしてください。</source>
        <translation>Select a character on the left, then hold the left mouse button down in the area on the right and move it freely.</translation>
    </message>
    <message>
        <source>動きの記録</source>
        <translation>Record Motion</translation>
    </message>
    <message>
        <source>まずは キャラクタを作ってください</source>
        <translation>Please make a character first</translation>
    </message>
    <message>
        <source>キャラクタを選択してください</source>
        <translation>Please select a character</translation>
    </message>
    <message>
        <source>まずはキャラクタを選択してください。</source>
        <translation>Please select a character first.</translation>
    </message>
    <message>
        <source>動きを削除</source>
        <comment>button</comment>
        <translation>Delete</translation>
    </message>
    <message>
        <source>%1 秒</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>ループ</source>
        <translation>Loop</translation>
    </message>
    <message>
        <source>動きを繰り返す長さ（時間経過のバーの終わり）</source>
        <translation>How long the movement runs before it repeats (the end of the time bar)</translation>
    </message>
    <message>
        <source>記録の終わりまで（%1 秒）</source>
        <translation>End at the last recorded tick (%1 s)</translation>
    </message>
    <message>
        <source>ループの長さ</source>
        <translation>Loop length</translation>
    </message>
</context>
<context>
    <name>tova::TOthersForm</name>
    <message>
        <source>すべてのファイル(*.bmp;*.jpeg;*.jpg;*.ico;*.emf;*.png;*.gif;*.webp)|*.bmp;*.jpeg;*.jpg;*.ico;*.emf;*.png;*.gif;*.webp|ビットマップ(*.bmp)|*.bmp|JPEGファイル(*.jpeg;*.jpg)|*.jpeg;*.jpg|アイコンファイル(*.ico)|*.ico|エンハンストメタファイル(*.emf)|*.emf|PNGファイル(*.png)|*.png|GIFファイル(*.gif)|*.gif|WebPファイル(*.webp)|*.webp</source>
        <translation>All pictures (*.bmp;*.jpeg;*.jpg;*.ico;*.emf;*.png;*.gif;*.webp)|*.bmp;*.jpeg;*.jpg;*.ico;*.emf;*.png;*.gif;*.webp|Bitmap (*.bmp)|*.bmp|JPEG file (*.jpeg;*.jpg)|*.jpeg;*.jpg|Icon file (*.ico)|*.ico|Enhanced metafile (*.emf)|*.emf|PNG file (*.png)|*.png|GIF file (*.gif)|*.gif|WebP file (*.webp)|*.webp</translation>
    </message>
    <message>
        <source>MIDIファイル(*.mid;*.midi)|*.mid;*.midi|すべてのファイル(*.*)|*.*</source>
        <translation>MIDI file (*.mid;*.midi)|*.mid;*.midi|All files (*.*)|*.*</translation>
    </message>
    <message>
        <source>その他</source>
        <translation>Others</translation>
    </message>
    <message>
        <source>背景</source>
        <translation>Background</translation>
    </message>
    <message>
        <source>種類</source>
        <translation>Kind</translation>
    </message>
    <message>
        <source>一色</source>
        <translation>One colour</translation>
    </message>
    <message>
        <source>透明</source>
        <translation>Desktop</translation>
    </message>
    <message>
        <source>画像</source>
        <translation>Picture</translation>
    </message>
    <message>
        <source>画像を並べる</source>
        <translation>Tiled</translation>
    </message>
    <message>
        <source>設定...</source>
        <translation>Set...</translation>
    </message>
    <message>
        <source>音楽</source>
        <translation>Music</translation>
    </message>
    <message>
        <source>BGMを使う</source>
        <translation>Play music</translation>
    </message>
    <message>
        <source>再生</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>ヘルプ(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>背景の画像を選んでください</source>
        <translation>Choose the background picture</translation>
    </message>
    <message>
        <source>ファイルが存在しません : </source>
        <translation>The file does not exist : </translation>
    </message>
    <message>
        <source>「BGMを使う」をオンにするまで、この音楽は流れません。</source>
        <translation>This music will not play until &quot;Play music&quot; is on.</translation>
    </message>
    <message>
        <source>音を出せる機器が見つからないため、音楽は聞こえません。</source>
        <translation>No device that can play music was found, so the music cannot be heard.</translation>
    </message>
    <message>
        <source>BGMにするMIDIファイルを選択</source>
        <translation>Choose the MIDI file for the background music</translation>
    </message>
</context>
<context>
    <name>tova::TPictureBox</name>
    <message>
        <source>クリックしてください</source>
        <translation>Click here</translation>
    </message>
</context>
<context>
    <name>tova::TPreviewForm</name>
    <message>
        <source>プレビュー</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>なめらかに動かす</source>
        <translation>Smooth motion</translation>
    </message>
</context>
<context>
    <name>tova::TSettingForm</name>
    <message>
        <source>設定</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>現在のスクリーンセーバーデータ</source>
        <translation>Current screen saver data</translation>
    </message>
    <message>
        <source>変更...</source>
        <translation>Change...</translation>
    </message>
    <message>
        <source>マウスを動かしても終了しない</source>
        <translation>Ignore mouse movement</translation>
    </message>
    <message>
        <source>なめらかに動かす</source>
        <translation>Smooth motion</translation>
    </message>
    <message>
        <source>スクリーンセーバーデータ(*.sdt);;すべてのファイル(*.*)</source>
        <translation>Screen saver data (*.sdt);;All files (*.*)</translation>
    </message>
    <message>
        <source>キャラクタを画面に合わせて大きくする</source>
        <translation>Characters grow with the screen</translation>
    </message>
</context>
<context>
    <name>tova::TTransDlg</name>
    <message>
        <source>輪郭の透明化</source>
        <translation>Transparent Outline</translation>
    </message>
    <message>
        <source>輪郭</source>
        <translation>Outline</translation>
    </message>
    <message>
        <source>透明にする</source>
        <translation>Transparent</translation>
    </message>
    <message>
        <source>透明にしない</source>
        <translation>Not transparent</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>tova::TUndo</name>
    <message>
        <source>元に戻す</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>やり直し</source>
        <translation>Redo</translation>
    </message>
</context>
<context>
    <name>tova::TVideoExportDlg</name>
    <message>
        <source>情報</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>動画に書き出す</source>
        <translation>Export Video</translation>
    </message>
    <message>
        <source>GIF アニメーション (音なし)</source>
        <translation>Animated GIF (no sound)</translation>
    </message>
    <message>
        <source>画面と同じ (%1x%2)</source>
        <translation>Same as the screen (%1x%2)</translation>
    </message>
    <message>
        <source>指定する</source>
        <translation>Custom</translation>
    </message>
    <message>
        <source> 秒</source>
        <translation> s</translation>
    </message>
    <message>
        <source>(1 ループは %1 秒、最長 10 分)</source>
        <translation>(one loop is %1 s; 10 minutes at most)</translation>
    </message>
    <message>
        <source> コマ/秒</source>
        <translation> frames/s</translation>
    </message>
    <message>
        <source>参照(&amp;B)...</source>
        <translation>&amp;Browse...</translation>
    </message>
    <message>
        <source>形式(&amp;T):</source>
        <translation>&amp;Type:</translation>
    </message>
    <message>
        <source>大きさ(&amp;S):</source>
        <translation>&amp;Size:</translation>
    </message>
    <message>
        <source>長さ(&amp;L):</source>
        <translation>&amp;Length:</translation>
    </message>
    <message>
        <source>フレームレート(&amp;R):</source>
        <translation>Frame &amp;rate:</translation>
    </message>
    <message>
        <source>ファイル名(&amp;N):</source>
        <translation>File &amp;name:</translation>
    </message>
    <message>
        <source>書き出す(&amp;E)</source>
        <translation>&amp;Export</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>%1 動画(*.%2)|*.%2</source>
        <translation>%1 video (*.%2)|*.%2</translation>
    </message>
    <message>
        <source>動画の保存先</source>
        <translation>Save the video as</translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>書き出し中…</source>
        <translation>Exporting…</translation>
    </message>
    <message>
        <source>動画を書き出せませんでした。</source>
        <translation>The video could not be exported. </translation>
    </message>
    <message>
        <source>書き出し中… %1%</source>
        <translation>Exporting… %1%</translation>
    </message>
    <message>
        <source>  残り %1</source>
        <translation>  %1 left</translation>
    </message>
    <message>
        <source>中止しています…</source>
        <translation>Cancelling…</translation>
    </message>
    <message>
        <source>書き出しました。</source>
        <translation>Exported.</translation>
    </message>
    <message>
        <source>中止しました。</source>
        <translation>Cancelled.</translation>
    </message>
    <message>
        <source>動画 %1 を書き出しました。</source>
        <translation>The video %1 was exported.</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>書き出しました。%1。</source>
        <translation>Exported. %1.</translation>
    </message>
</context>
<context>
    <name>tova::TfrmMain</name>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>情報</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>無題</source>
        <translation>Untitled</translation>
    </message>
    <message>
        <source>スクリーンセーバデータ(*.sdt)|*.sdt|すべてのファイル(*.*)|*.*</source>
        <translation>Screen saver data (*.sdt)|*.sdt|All files (*.*)|*.*</translation>
    </message>
    <message>
        <source>ファイル(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>新規作成(&amp;N)</source>
        <translation>&amp;New</translation>
    </message>
    <message>
        <source>開く(&amp;O)...</source>
        <translation>&amp;Open...</translation>
    </message>
    <message>
        <source>上書き保存(&amp;S)</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <source>名前を付けて保存(&amp;A)...</source>
        <translation>Save &amp;As...</translation>
    </message>
    <message>
        <source>最近使ったファイル(&amp;R)</source>
        <translation>&amp;Recent Files</translation>
    </message>
    <message>
        <source>プレビュー(&amp;P)</source>
        <translation>&amp;Preview</translation>
    </message>
    <message>
        <source>動画に書き出す(&amp;V)...</source>
        <translation>Export &amp;Video...</translation>
    </message>
    <message>
        <source>終了(X)</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>編集(&amp;E)</source>
        <translation>&amp;Edit</translation>
    </message>
    <message>
        <source>ウィザード(&amp;W)</source>
        <translation>&amp;Wizard</translation>
    </message>
    <message>
        <source>配布ファイル作成(&amp;D)...</source>
        <translation>Make &amp;Distribution Files...</translation>
    </message>
    <message>
        <source>ヘルプ(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>目次(&amp;C)</source>
        <translation>&amp;Contents</translation>
    </message>
    <message>
        <source>バージョン情報(&amp;A)...</source>
        <translation>&amp;About...</translation>
    </message>
    <message>
        <source>開く</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>上書き保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>ヘルプ</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>キャラクタを作る</source>
        <translation>Make Characters</translation>
    </message>
    <message>
        <source>動きをつける</source>
        <translation>Record Motion</translation>
    </message>
    <message>
        <source>その他</source>
        <translation>Others</translation>
    </message>
    <message>
        <source>ファイル %1 が見つかりません。最近使ったファイルの一覧から外しました。</source>
        <translation>The file %1 was not found. It has been removed from the list of recent files.</translation>
    </message>
    <message>
        <source>作ったスクリーンセーバデータを保存します</source>
        <translation>Save the screen saver data you made</translation>
    </message>
    <message>
        <source>%1に配布ファイルを作成しました。</source>
        <translation>The distribution files were made in %1.</translation>
    </message>
    <message>
        <source>キャラクタを作る</source>
        <comment>button</comment>
        <translation>Characters</translation>
    </message>
    <message>
        <source>動きをつける</source>
        <comment>button</comment>
        <translation>Motion</translation>
    </message>
    <message>
        <source>データは保存されていません。新規作成の前に保存しますか？</source>
        <translation>The data has not been saved. Save it before starting a new scene?</translation>
    </message>
    <message>
        <source>このフォルダをそのまま渡してください。受け取った人は、Linux では install.sh を実行し、Windows では setup.inf を右クリックして「インストール」を選びます。</source>
        <translation>Hand over this folder as it is. To install it, run install.sh on Linux; on Windows, right-click setup.inf and choose Install.</translation>
    </message>
    <message>
        <source>データは保存されていません。終了する前に保存しますか？</source>
        <translation>The data has not been saved. Save it before quitting?</translation>
    </message>
    <message>
        <source>データは保存されていません。開く前に保存しますか？</source>
        <translation>The data has not been saved. Save it before opening another file?</translation>
    </message>
    <message>
        <source>壁紙にする(&amp;W)</source>
        <translation>Set as &amp;Wallpaper</translation>
    </message>
    <message>
        <source>壁紙を止める(&amp;T)</source>
        <translation>S&amp;top Wallpaper</translation>
    </message>
    <message>
        <source>ログイン時に壁紙を始める(&amp;L)</source>
        <translation>Start Wallpaper at &amp;Login</translation>
    </message>
    <message>
        <source>%1 を起動できません</source>
        <translation>Cannot start %1</translation>
    </message>
    <message>
        <source>壁紙を止められませんでした</source>
        <translation>The wallpaper could not be stopped.</translation>
    </message>
    <message>
        <source>壁紙にしました。止めるには「壁紙を止める」を選んでください。</source>
        <translation>The scene is now the wallpaper. To end it, choose “Stop Wallpaper”.</translation>
    </message>
    <message>
        <source>壁紙を止めました。</source>
        <translation>The wallpaper has stopped.</translation>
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
        <translation>draw into XScreenSaver&apos;s root window (so does XSCREENSAVER_WINDOW)</translation>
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
    <message>
        <source>シーンの 1 ループ、最長 %1 秒</source>
        <translation>one loop of the scene, at most %1 s</translation>
    </message>
    <message>
        <source>SCENE を動画ファイル OUT に書き出す (形式は拡張子 .mp4 .webm .gif で決まる。OUT が既にあれば置き換える)</source>
        <translation>write SCENE as the video file OUT (the format follows its extension: .mp4, .webm, .gif; an existing OUT is replaced)</translation>
    </message>
    <message>
        <source>ウィンドウ ID のウィンドウに描く (--root より優先)</source>
        <translation>draw into the window ID (wins over --root)</translation>
    </message>
    <message>
        <source> (既定: %1)</source>
        <translation> (default: %1)</translation>
    </message>
    <message>
        <source>名前 %1 は UTF-8 ではないため、ファイル名として使えません。名前を UTF-8 に変えてからもう一度実行してください（例: convmv -f sjis -t utf8 --notest 名前）
</source>
        <translation>the name %1 is not UTF-8 and cannot be used as a file name. Rename it to UTF-8 and run again (for example: convmv -f sjis -t utf8 --notest NAME)
</translation>
    </message>
    <message>
        <source>終了コード: 0 成功、1 失敗 (理由は標準エラー出力)、2 コマンドラインの誤り。
設定: レジストリの HKEY_CURRENT_USER\Software\Velmora\tovaedit。</source>
        <translation>Exit status: 0 success, 1 failure (the reason on standard error), 2 command-line error.
Settings: the registry, HKEY_CURRENT_USER\Software\Velmora\tovaedit.</translation>
    </message>
    <message>
        <source>シーンをデスクトップの壁紙として、すべてのウィンドウの後ろで再生する</source>
        <translation>play the scene as the desktop&apos;s wallpaper, behind every window</translation>
    </message>
    <message>
        <source>登録されたシーンの代わりに FILE を壁紙にする</source>
        <translation>use FILE as the wallpaper instead of the registered scene</translation>
    </message>
    <message>
        <source>再生中の壁紙を止める</source>
        <translation>stop the wallpaper playing</translation>
    </message>
</context>
<context>
    <name>tova::VideoExport</name>
    <message>
        <source>動画の書き出しを中止しました。</source>
        <translation>The video export was cancelled.</translation>
    </message>
    <message>
        <source>動画ファイル %1 を書き込めません。</source>
        <translation>Cannot write the video file %1.</translation>
    </message>
    <message>
        <source>動画を作れませんでした。</source>
        <translation>The video could not be made.</translation>
    </message>
    <message>
        <source>%1 はフォルダです。動画のファイル名を指定してください。</source>
        <translation>%1 is a folder. Give a file name for the video.</translation>
    </message>
    <message>
        <source>フォルダ %1 がありません。</source>
        <translation>The folder %1 does not exist.</translation>
    </message>
    <message>
        <source>ファイル名 %1 の拡張子では書き出せません。.mp4、.webm、.gif のどれかにしてください。</source>
        <translation>Cannot export with the extension of the file name %1. Use .mp4, .webm or .gif.</translation>
    </message>
    <message>
        <source>動画の大きさ %1x%2 では書き出せません。幅は 1 から %3、高さは 1 から %4 までです。</source>
        <translation>Cannot export a video of %1x%2. The width must be 1 to %3 and the height 1 to %4.</translation>
    </message>
    <message>
        <source>MP4 の動画の幅と高さは偶数にしてください (%1x%2)。</source>
        <translation>The width and height of an MP4 video must be even numbers (%1x%2).</translation>
    </message>
    <message>
        <source>動画の長さは 0 秒より長く %1 秒 (10 分) 以下にしてください。</source>
        <translation>The length of the video must be more than 0 and at most %1 seconds (10 minutes).</translation>
    </message>
    <message>
        <source>フレームレートは %1 から %2 までにしてください。</source>
        <translation>The frame rate must be %1 to %2.</translation>
    </message>
    <message>
        <source>  残り %1:%2</source>
        <translation>  %1:%2 left</translation>
    </message>
    <message>
        <source>書き出し中… %1%</source>
        <translation>Exporting… %1%</translation>
    </message>
    <message>
        <source>BGM「%1」を再生できないため、音なしで書き出します</source>
        <translation>the music &quot;%1&quot; cannot be played; the video is written without sound</translation>
    </message>
    <message>
        <source>動画の書き出しに使うライブラリ %1 を読み込めません。</source>
        <translation>Cannot load the library %1 that video export uses.</translation>
    </message>
    <message>
        <source>%1%2。</source>
        <translation>%1 Reason: %2.</translation>
    </message>
</context>
<context>
    <name>tova::Wallpaper</name>
    <message>
        <source>フォルダ %1 を作成できません</source>
        <translation>Cannot create the folder %1</translation>
    </message>
    <message>
        <source>シーンを壁紙として再生します</source>
        <translation>Plays a scene as the desktop&apos;s wallpaper</translation>
    </message>
    <message>
        <source>%1 に書き込めません</source>
        <translation>Cannot write to %1</translation>
    </message>
    <message>
        <source>%1 を削除できません</source>
        <translation>Cannot remove %1</translation>
    </message>
</context>
</TS>
