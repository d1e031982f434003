#include "Cothers.h"

#include "Capplication.h"

#include "Cdialogs.h"
#include "Chelpviewer.h"
#include "Cmidiplayer.h"
#include "Cpicture.h"
#include "Crasterop.h"
#include "Csetting.h"

#include <QCoreApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColor>
#include <QColorDialog>
#include <QDropEvent>
#include <QMimeData>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <exception>

namespace tova {

QString TOthersForm::pictureFilter()
{
    const QString filter = tr(
    "すべてのファイル(*.bmp;*.jpeg;*.jpg;*.ico;*.emf;*.png;*.gif;*.webp)|*.bmp;*.jpeg;*.jpg;*.ico;*.emf;*.png;*.gif;*.webp|"
    "ビットマップ(*.bmp)|*.bmp|JPEGファイル(*.jpeg;*.jpg)|*.jpeg;*.jpg|アイコンファイル(*.ico)|*.ico|"
    "エンハンストメタファイル(*.emf)|*.emf|PNGファイル(*.png)|*.png|GIFファイル(*.gif)|*.gif|WebPファイル(*.webp)|*.webp");
    if (TPicture::fileSuffixes().contains(QLatin1String("webp")))
        return filter;
    // Without a WebP reader (the Windows build's Qt) no WebP file is offered.
    const QStringList parts = filter.split(u'|');
    QStringList kept;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i + 1] == QLatin1String("*.webp"))
            continue;
        kept << QString(parts[i]).remove(QLatin1String(";*.webp")) << QString(parts[i + 1]).remove(QLatin1String(";*.webp"));
    }
    return kept.join(u'|');
}

QString TOthersForm::noAudioText()
{
    return tr("音を出せる機器が見つからないため、音楽は聞こえません。");
}

QString TOthersForm::musicFilter()
{
    return tr("MIDIファイル(*.mid;*.midi)|*.mid;*.midi|すべてのファイル(*.*)|*.*");
}

namespace {

constexpr int PreviewSize = 89;

// The first local MIDI file among dropped URLs, or "".
QString droppedMusic(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls())
        return {};
    for (const QUrl& url : mime->urls()) {
        const QString suffix = QFileInfo(url.toLocalFile()).suffix().toLower();
        if (url.isLocalFile() && (suffix == u"mid" || suffix == u"midi"))
            return url.toLocalFile();
    }
    return {};
}

bool fileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

TOthersForm::TOthersForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("その他"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(364, 211);

    colorDialog = [this]() -> std::optional<QColor> {
        // Not preset with the working colour.
        const QColor c = QColorDialog::getColor(Qt::white, this);
        if (!c.isValid())
            return std::nullopt;
        return c;
    };
    openDialog = [this](const QString& title, const QString& filter) {
        return TDialogs::standard().openFileName(this, title, filter);
    };
    messageBox = [this](const QString& text) { TDialogs::standard().inform(this, QStringLiteral("Tovadra"), text); };

    pgcMain = new QTabWidget(this);
    pgcMain->setGeometry(8, 8, 345, 153);

    // The background page.
    auto* tbsBack = new QWidget;
    pgcMain->addTab(tbsBack, tr("背景"));
    auto* groupBox2 = new QGroupBox(tbsBack);
    groupBox2->setGeometry(8, 8, 313, 113);
    auto* typeBox = new QGroupBox(tr("種類"), groupBox2);
    // A little wider than 97 so that "画像を並べる" is not cut off in the substitute font.
    typeBox->setGeometry(8, 16, 106, 89);
    auto* typeLayout = new QVBoxLayout(typeBox);
    typeLayout->setContentsMargins(4, 2, 2, 2);
    typeLayout->setSpacing(0);
    rdbBackType = new QButtonGroup(this);
    const QString kinds[] = {tr("一色"), tr("透明"), tr("画像"),
                             tr("画像を並べる")};
    for (int i = 0; i < 4; ++i) {
        auto* b = new QRadioButton(kinds[i], typeBox);
        rdbBackType->addButton(b, i);
        typeLayout->addWidget(b);
    }
    imgBackground = new QLabel(groupBox2);
    imgBackground->setGeometry(120, 16, PreviewSize, PreviewSize);
    imgBackground->setScaledContents(true);
    btnSetBack = new QPushButton(tr("設定..."), groupBox2);
    btnSetBack->setGeometry(224, 80, 75, 25);
    btnSetBack->setAutoDefault(false);

    // The music page.
    tbsBGM = new QWidget;
    tbsBGM->setAcceptDrops(true);
    tbsBGM->installEventFilter(this);
    pgcMain->addTab(tbsBGM, tr("音楽"));
    auto* groupBox1 = new QGroupBox(QStringLiteral("BGM"), tbsBGM);
    groupBox1->setGeometry(8, 8, 313, 105);
    // A check box, not a lone radio button: music must be possible to switch off again.
    rdbBGM = new QCheckBox(tr("BGMを使う"), groupBox1);
    // Each a few pixels lower than given: Qt draws the frame below the caption, not through it.
    rdbBGM->setGeometry(16, 22, 113, 17);
    edtBGMFileName = new QLineEdit(groupBox1);
    edtBGMFileName->setGeometry(16, 46, 193, 20);
    edtBGMFileName->setReadOnly(true);
    // A file dropped on the name goes to the page, not into the text.
    edtBGMFileName->setAcceptDrops(false);
    btnBGM = new QPushButton(tr("設定..."), groupBox1);
    btnBGM->setGeometry(224, 44, 75, 25);
    btnBGM->setAutoDefault(false);
    bgnBGMPlay = new QPushButton(tr("再生"), groupBox1);
    bgnBGMPlay->setGeometry(224, 76, 75, 25);
    bgnBGMPlay->setAutoDefault(false);
    // Choosing a file leaves the option as it is; this line says what that means.
    lblBGMOff = new QLabel(musicOffNote(), groupBox1);
    lblBGMOff->setObjectName(QStringLiteral("lblBGMOff"));
    lblBGMOff->setGeometry(16, 68, 200, 34);
    lblBGMOff->setWordWrap(true);
    lblBGMOff->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblBGMOff->hide();

    // The bottom panel.
    auto* panel = new QWidget(this);
    panel->setGeometry(0, 211 - 41, 364, 41);
    btnOk = new QPushButton(QStringLiteral("OK"), panel);
    btnOk->setGeometry(64, 8, 75, 25);
    btnOk->setDefault(true);
    btnCancel = new QPushButton(tr("キャンセル"), panel);
    btnCancel->setGeometry(152, 8, 75, 25);
    btnCancel->setAutoDefault(false);
    btnHelp = new QPushButton(tr("ヘルプ(&H)"), panel);
    btnHelp->setGeometry(240, 8, 75, 25);
    btnHelp->setAutoDefault(false);

    connect(rdbBackType, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            rdbBackTypeClick();
    });
    connect(btnSetBack, &QPushButton::clicked, this, guardedSlot(this, &TOthersForm::btnSetBackClick));
    connect(rdbBGM, &QCheckBox::toggled, this, guardedSlot(this, &TOthersForm::rdbBGMClick));
    connect(rdbBGM, &QCheckBox::toggled, this, &TOthersForm::showMusicState);
    connect(edtBGMFileName, &QLineEdit::textChanged, this, &TOthersForm::showMusicState);
    connect(btnBGM, &QPushButton::clicked, this, guardedSlot(this, &TOthersForm::btnBGMClick));
    connect(bgnBGMPlay, &QPushButton::clicked, this, guardedSlot(this, &TOthersForm::bgnBGMPlayClick));
    // The result is OK before the settings are written, so a failing write still closes the
    // window as confirmed (the error is shown by the application's handler).
    connect(btnOk, &QPushButton::clicked, this, [this] {
        accept();
        guarded([this] { btnOkClick(); });
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, guardedSlot(this, &TOthersForm::btnHelpClick));

    // FormCreate
    pgcMain->setCurrentIndex(0);
}

TOthersForm::~TOthersForm() = default;

void TOthersForm::setSetting(TSetting& setting)
{
    m_setting = &setting;
    m_color = setting.getBackColor();
    if (QAbstractButton* b = rdbBackType->button(setting.getBackType()))
        b->setChecked(true);
    if (fileExists(setting.getBackFile()))
        showBackPicture(setting.getBackFile());
    else
        fillPreview(setting.getBackColor());
    if (setting.getUseBGM())
        rdbBGM->setChecked(true);
    if (fileExists(setting.getBGMFile()))
        edtBGMFileName->setText(setting.getBGMName());
}

void TOthersForm::setPreview(QImage image)
{
    m_preview = std::move(image);
    imgBackground->setPixmap(QPixmap::fromImage(m_preview));
}

void TOthersForm::fillPreview(quint32 colorRef)
{
    QImage image(PreviewSize, PreviewSize, QImage::Format_RGB32);
    fillColor(image, colorRef);
    QPainter p(&image);
    p.setPen(QPen(Qt::black, 0));
    p.drawRect(0, 0, PreviewSize - 1, PreviewSize - 1);
    p.end();
    setPreview(std::move(image));
}

void TOthersForm::showBackPicture(const QString& path)
{
    // Decoded first: a file that does not load leaves the page's choice as it was.
    const std::unique_ptr<TPicture> picture = TPicture::loadFromFile(path, QDir::toNativeSeparators(path));
    setPreview(picture->image());
    m_picturePath = path;
}

void TOthersForm::rdbBackTypeClick()
{
    btnSetBack->setEnabled(rdbBackType->checkedId() != TSetting::BackDesktop);
}

void TOthersForm::btnSetBackClick()
{
    switch (rdbBackType->checkedId()) {
    case TSetting::BackColorFill:
        if (const auto c = colorDialog()) {
            m_color = rgbToColorRef(c->rgb());
            fillPreview(m_color);
        }
        break;
    case TSetting::BackStretch:
    case TSetting::BackTile:
        if (const QString file = openDialog(tr("背景の画像を選んでください"), pictureFilter()); !file.isEmpty())
            showBackPicture(file);
        break;
    default:
        break;
    }
}

void TOthersForm::rdbBGMClick()
{
    const bool on = rdbBGM->isChecked();
    edtBGMFileName->setEnabled(on);
    btnBGM->setEnabled(on);
}

void TOthersForm::btnBGMClick()
{
    if (const QString file = openDialog(tr("BGMにするMIDIファイルを選択"), musicFilter()); !file.isEmpty())
        edtBGMFileName->setText(file);
}

QString TOthersForm::musicOffNote()
{
    return tr("「BGMを使う」をオンにするまで、この音楽は流れません。");
}

void TOthersForm::pickDroppedMusic(const QString& file)
{
    edtBGMFileName->setText(file);
}

void TOthersForm::showMusicState()
{
    lblBGMOff->setVisible(!rdbBGM->isChecked() && !edtBGMFileName->text().isEmpty());
}

bool TOthersForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tbsBGM && (event->type() == QEvent::DragEnter || event->type() == QEvent::Drop)) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString file = droppedMusic(drop->mimeData());
        if (!file.isEmpty()) {
            drop->acceptProposedAction();
            if (event->type() == QEvent::Drop)
                pickDroppedMusic(file);
        }
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TOthersForm::bgnBGMPlayClick()
{
    if (mdpBGM)
        mdpBGM->stop();
    const QString bgmFile = m_setting ? m_setting->getBGMFile() : QString();
    QString file;
    if (fileExists(bgmFile))
        file = bgmFile;
    else if (fileExists(edtBGMFileName->text()))
        file = edtBGMFileName->text();
    else {
        messageBox(tr("ファイルが存在しません : ") + bgmFile);
        return;
    }
    if (!mdpBGM)
        mdpBGM = std::make_unique<TMidiPlayer>();
    mdpBGM->play(file, false);
    m_playingFile = file;
    // Silence would look like a broken file: say (once) that nothing here can sound.
    if (!mdpBGM->hasAudio() && !m_toldNoAudio) {
        m_toldNoAudio = true;
        messageBox(noAudioText());
    }
}

void TOthersForm::btnOkClick()
{
    if (!m_setting)
        return;
    // A kind outside the radio group (a damaged file) selects nothing and is kept as it was.
    if (const int kind = rdbBackType->checkedId(); kind >= 0)
        m_setting->setBackType(quint8(kind));
    m_setting->setBackColor(m_color);
    // A picture that fails to load must not cost the music choices made in the same visit: the
    // music is written first, then the error goes on to the application's handler.
    std::exception_ptr pictureError;
    if (m_picturePath != m_setting->getBackFile()) {
        try {
            m_setting->setBackFile(m_picturePath);
        } catch (...) {
            pictureError = std::current_exception();
        }
    }
    m_setting->setUseBGM(rdbBGM->isChecked());
    const QString text = edtBGMFileName->text();
    const QString name = QFileInfo(text).fileName();
    if (!text.isEmpty() && name != text) {
        m_setting->setBGMFile(text);
        m_setting->setBGMName(name);
    }
    if (pictureError)
        std::rethrow_exception(pictureError);
}

void TOthersForm::btnHelpClick()
{
    showHelpTopic(this, HelpContextOthers);
}

void TOthersForm::done(int result)
{
    // The music stops with the window.
    mdpBGM.reset();
    QDialog::done(result);
}

} // namespace tova
