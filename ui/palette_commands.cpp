// The generator window's palette as data: Undo and Redo of colour changes, Edit Colour (a hex
// value typed or a colour dialog), Load Palette and Save Palette in the files the command line's
// --palette-file and --export-palette take, and the swatches' values in their tooltips and
// accessible descriptions.
#include <algorithm>
#include <optional>

#include <QColorDialog>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStringList>
#include <QToolTip>

#include "platform/file_dialog.h"
#include "platform/file_error.h"
#include "platform/file_kind.h"
#include "platform/message_box.h"
#include "tiles/errors.h"
#include "tiles/paths.h"
#include "tiles/read/palette_file.h"
#include "tiles/write/output_file.h"
#include "tiles/write/palette_file.h"
#include "ui/corvane_dlg.h"
#include "ui/palettes_wnd.h"
#include "ui/resource.h"
#include "ui/two_bit_bitmap.h"

using namespace platform;

namespace {

// Changes the palettes held by the window and reads and writes them as files. Edit Colour and Load
// Palette build a complete list of palettes and hand it to SetPalettes, which puts the old list on
// the undo stack and passes the new one to ShowPalettes; that stores it in the members and
// refreshes what depends on them. Undo and Redo move lists between the two stacks and call
// ShowPalettes directly, so they record no step of their own. The five menu commands start with
// CancelPick, so they work from the colours as they stood before a pick and not from one being
// tried. Palette and swatch indices count from 0 in the code and from 1 in the text shown.
const QString kPaletteFilter = QStringLiteral(
    "Palettes (*.gpl;*.pal;*.act;*.hex)|*.gpl;*.pal;*.act;*.hex|GIMP Palette (*.gpl)|*.gpl|"
    "JASC Palette (*.pal)|*.pal|Adobe Colour Table (*.act)|*.act|Hex Palette (*.hex)|*.hex|"
    "All Files (*.*)|*.*||");

QString ColourName(int index) {
    return QStringLiteral("Color #%1").arg(index + 1);
}

// ColoursOf is the way back; between them they carry four colours from the window's COLORREFs to
// the engine's colours, in the same order.
tiles::Palette PaletteOf(const CCorvaneDlg::Colours& colours) {
    return {ToColor(colours[0]), ToColor(colours[1]), ToColor(colours[2]), ToColor(colours[3])};
}

CCorvaneDlg::Colours ColoursOf(const tiles::Palette& palette) {
    return {ToColorRef(palette[0]), ToColorRef(palette[1]), ToColorRef(palette[2]),
            ToColorRef(palette[3])};
}

// The most palettes the window draws, as Palettes ▸ offers.
constexpr int kMostPalettes = 64;

}  // namespace

// Each channel is padded to two digits, so the text has six digits even for dark colours: red 10,
// green 0, blue 255 gives 0A00FF.
QString HexOf(COLORREF colour) {
    return QStringLiteral("%1%2%3")
        .arg(GetRValue(colour), 2, 16, QLatin1Char('0'))
        .arg(GetGValue(colour), 2, 16, QLatin1Char('0'))
        .arg(GetBValue(colour), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// "#0af" loses its '#', doubles to "00aaff" and gives red 0, green 170, blue 255. Only one '#' is
// dropped, and blanks after it are not, so "##0af" and "# 0af" are both refused for their length.
std::optional<COLORREF> ParseHexColour(const QString& typed) {
    QString text = typed.trimmed();
    if (text.startsWith(u'#')) text.remove(0, 1);
    if (text.size() == 3) text = QString(text[0]) + text[0] + text[1] + text[1] + text[2] + text[2];
    // Tested after the doubling, so only three or six characters get through; four or five never
    // become a colour.
    if (text.size() != 6) return std::nullopt;
    for (QChar c : text)
        if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c)) return std::nullopt;
    const unsigned rgb = text.toUInt(nullptr, 16);
    return RGB(int(rgb >> 16), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
}

// Must run before the Undo and Redo items or the swatches' descriptions are relied on, since it
// creates them. Each item gets its id through setData before AddShortcut is called, because
// AddShortcut reads the id once and keeps it.
void CCorvaneDlg::AddPaletteCommands(QMenu* menu) {
    menu->addSeparator();
    QMenu* edit = menu->addMenu(QStringLiteral("&Edit"));
    m_undoItem = edit->addAction(QStringLiteral("&Undo"));
    m_undoItem->setData(IDM_UNDO);
    m_redoItem = edit->addAction(QStringLiteral("&Redo"));
    m_redoItem->setData(IDM_REDO);
    AddShortcut(m_undoItem, {QKeySequence(Qt::CTRL | Qt::Key_Z)});
    AddShortcut(m_redoItem, {QKeySequence(Qt::CTRL | Qt::Key_Y),
                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    menu->addAction(QStringLiteral("Edit Colour\u2026"))->setData(IDM_EDIT_COLOUR);
    menu->addAction(QStringLiteral("Load Palette\u2026"))->setData(IDM_LOAD_PALETTE);
    menu->addAction(QStringLiteral("Save Palette\u2026"))->setData(IDM_SAVE_PALETTE);

    // The swatches are painted by the window; these stand-ins, which neither draw nor take the
    // mouse, give them a place in the accessibility tree.
    for (int i = 0; i < 4; ++i) {
        auto* swatch = new QWidget(this);
        swatch->setObjectName(QStringLiteral("swatch%1").arg(i + 1));
        swatch->setAttribute(Qt::WA_TransparentForMouseEvents);
        PlaceWithContents(swatch, QRect(kSwatchOrigins[i], QSize(kSwatchSize, kSwatchSize)));
        swatch->setAccessibleName(ColourName(i));
        swatch->show();
        m_swatches[i] = swatch;
    }
    // Passing the palettes already held changes no colour, so ShowPalettes only fills in the new
    // descriptions and the enabled state of Undo and Redo, then returns before any repaint.
    ShowPalettes(AllPalettes());
}

void CCorvaneDlg::AddShortcut(QAction* item, const QList<QKeySequence>& keys) {
    // The menu shows the keys; the window takes them, as the menu is open only while chosen from.
    item->setShortcuts(keys);
    // Limits the item's own keys to the menu. With window scope on both actions the same keys
    // would match twice, and Qt reports that as ambiguous instead of triggering either.
    item->setShortcutContext(Qt::WidgetShortcut);
    // Shares the item's parent, so the two actions have the same owner and the pointer captured
    // below is not left to outlive the menu.
    auto* shortcut = new QAction(item->parent());
    shortcut->setShortcuts(keys);
    shortcut->setShortcutContext(Qt::WindowShortcut);
    const unsigned id = item->data().toUInt();
    connect(shortcut, &QAction::triggered, this, [this, id, item] {
        // The hidden action itself stays enabled, so the item's state is looked up at each key
        // press; ShowPalettes keeps that state in step with the stacks.
        if (item->isEnabled()) RunGuarded([&] { OnSysCommand(id, 0); });
    });
    // A window shortcut works only once its action belongs to a widget of that window.
    addAction(shortcut);
}

// Replaces palette 1 and keeps palettes 2 and up as they are.
void CCorvaneDlg::SetColours(const Colours& colours) {
    std::vector<tiles::Palette> all = AllPalettes();
    all.front() = PaletteOf(colours);
    SetPalettes(all);
}

// The old list has to be pushed before ShowPalettes runs, as that overwrites the members
// AllPalettes reads and sets the Undo item from the stack. A new change clears the redo stack,
// whose lists followed from the state now left behind.
void CCorvaneDlg::SetPalettes(const std::vector<tiles::Palette>& all) {
    if (all == AllPalettes()) return;
    m_undo.push_back(AllPalettes());
    m_redo.clear();
    ShowPalettes(all);
}

// all must hold at least one palette. The stacks must already be in their final state, because the
// Undo and Redo items are enabled from them here.
void CCorvaneDlg::ShowPalettes(const std::vector<tiles::Palette>& all) {
    // These three comparisons need the old members, so they come before the assignments below.
    const bool changed = all != AllPalettes();
    const bool firstChanged = all.front() != AllPalettes().front();
    const bool recounted = int(all.size()) != m_paletteCount;
    const Colours colours = ColoursOf(all.front());
    m_color1 = colours[0];
    m_color2 = colours[1];
    m_color3 = colours[2];
    m_color4 = colours[3];
    // With a single palette the range is empty and m_morePalettes ends up empty too.
    m_morePalettes.assign(all.begin() + 1, all.end());
    m_paletteCount = int(all.size());
    for (int i = 0; i < 4; ++i)
        if (m_swatches[i]) m_swatches[i]->setAccessibleDescription(HexOf(colours[i]));
    if (m_undoItem) m_undoItem->setEnabled(!m_undo.empty());
    if (m_redoItem) m_redoItem->setEnabled(!m_redo.empty());
    // Comes after m_paletteCount is stored, since ShowPaletteCount works from that member.
    if (recounted) ShowPaletteCount();
    if (!changed) return;
    if (firstChanged) Invalidate(true);               // the four swatches
    if (m_palettesWnd) m_palettesWnd->ShowColours();  // palette 1 there too
    if (m_showResult) RefreshPicture();
}

// After changes from A to B to C the undo stack holds A, B and the members C. Undo puts C on the
// redo stack, takes B off the undo stack and shows it, leaving A for the next Undo. With an empty
// stack it still ends a pick, but changes nothing else.
void CCorvaneDlg::OnUndo() {
    CancelPick();
    if (m_undo.empty()) return;
    m_redo.push_back(AllPalettes());
    // Moved into a local before pop_back, which destroys the element; a reference to it would
    // dangle when ShowPalettes reads it.
    const std::vector<tiles::Palette> all = std::move(m_undo.back());
    m_undo.pop_back();
    ShowPalettes(all);
}

// Mirrors OnUndo with the stacks exchanged. It pushes onto the undo stack itself, because going
// through SetPalettes would clear the redo lists still to come.
void CCorvaneDlg::OnRedo() {
    CancelPick();
    if (m_redo.empty()) return;
    m_undo.push_back(AllPalettes());
    const std::vector<tiles::Palette> all = std::move(m_redo.back());
    m_redo.pop_back();
    ShowPalettes(all);
}

// The origins are fixed in the unscrolled layout, so the scroll offset is taken off first.
// Scrolled down by 10, Color #1 answers for y 5 to 19 instead of 15 to 29.
int CCorvaneDlg::SwatchAt(QPoint point) const {
    for (int i = 0; i < 4; ++i)
        if (QRect(kSwatchOrigins[i] - ScrollOffset(), QSize(kSwatchSize, kSwatchSize))
                .contains(point))
            return i;
    return -1;
}

void CCorvaneDlg::mouseDoubleClickEvent(QMouseEvent* event) {
    const int swatch = SwatchAt(event->position().toPoint());
    // During a pick a double click goes to the base class, so it does not open the editor.
    if (event->button() == Qt::LeftButton && swatch >= 0 && m_pickIndex == 0)
        return EditColourOf(0, swatch);
    CDialog::mouseDoubleClickEvent(event);
}

void CCorvaneDlg::contextMenuEvent(QContextMenuEvent* event) {
    // A menu opened from the keyboard, or away from the swatches, gives -1, which max turns into
    // 0, Color #1. The index holds only while the base handler runs, so a later Edit Colour does
    // not inherit it.
    m_editIndex =
        std::max(0, event->reason() == QContextMenuEvent::Mouse ? SwatchAt(event->pos()) : -1);
    CDialog::contextMenuEvent(event);
    m_editIndex = 0;
}

// The dialog is modal, so both members keep their values until it closes; then they return to
// palette 1, Color #1, the defaults for Edit Colour chosen elsewhere.
void CCorvaneDlg::EditColourOf(int palette, int index) {
    m_editPalette = palette;
    m_editIndex = index;
    RunGuarded([this] { OnEditColour(); });
    m_editPalette = 0;
    m_editIndex = 0;
}

void CCorvaneDlg::MenuOnSwatch(int palette, int index, QPoint global) {
    m_editPalette = palette;
    m_editIndex = index;
    // As the keyboard asks for the menu: wherever it opens, it is over no control of this window.
    QContextMenuEvent request(QContextMenuEvent::Keyboard, mapFromGlobal(global), global);
    // Calls the base handler directly: this class's own override would see a keyboard request and
    // set m_editIndex back to 0.
    CDialog::contextMenuEvent(&request);
    m_editPalette = 0;
    m_editIndex = 0;
}

bool CCorvaneDlg::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const Colours colours = GetColours();
        for (int i = 0; i < 4; ++i) {
            const QRect swatch(kSwatchOrigins[i] - ScrollOffset(), QSize(kSwatchSize, kSwatchSize));
            if (swatch.contains(help->pos())) {
                // Passing the swatch's rectangle makes Qt hide the tip once the pointer leaves
                // that swatch, so a neighbour's value is not left showing.
                QToolTip::showText(help->globalPos(),
                                   ColourName(i) + QStringLiteral(": ") + HexOf(colours[i]), this,
                                   swatch);
                return true;
            }
        }
    }
    return CDialog::event(event);
}

// palette must be below m_paletteCount and m_editIndex between 0 and 3, as both are used as
// indices unchecked.
void CCorvaneDlg::OnEditColour() {
    CancelPick();
    // Four hex fields, each with a colour dialog beside it; OK takes them all or, when one is
    // no colour, says which and why and changes nothing.
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("editColour"));
    // With several palettes the title says whose colours these are.
    const int palette = m_editPalette;
    dialog.setWindowTitle(m_paletteCount > 1
                              ? QStringLiteral("Edit Colour: Palette %1").arg(palette + 1)
                              : QStringLiteral("Edit Colour"));
    auto* grid = new QGridLayout(&dialog);
    QLineEdit* fields[4];
    const Colours colours = ColoursOf(AllPalettes()[std::size_t(palette)]);
    for (int i = 0; i < 4; ++i) {
        auto* label = new QLabel(ColourName(i) + u':', &dialog);
        fields[i] = new QLineEdit(HexOf(colours[i]), &dialog);
        fields[i]->setObjectName(QStringLiteral("colour%1").arg(i + 1));
        fields[i]->setAccessibleName(ColourName(i));
        label->setBuddy(fields[i]);
        auto* choose = new QPushButton(QStringLiteral("Choose\u2026"), &dialog);
        choose->setObjectName(QStringLiteral("choose%1").arg(i + 1));
        choose->setAccessibleName(QStringLiteral("Choose ") + ColourName(i));
        // Push buttons in a dialog are auto-default otherwise, and Enter could then open a colour
        // dialog instead of pressing OK.
        choose->setAutoDefault(false);
        QLineEdit* field = fields[i];
        // Only the field's text is changed here; the palette waits for OK. A field that holds no
        // colour starts the chooser at black.
        connect(choose, &QPushButton::clicked, &dialog, [&dialog, field, i] {
            const std::optional<COLORREF> now = ParseHexColour(field->text());
            const COLORREF start = now.value_or(0);
            const QColor chosen =
                QColorDialog::getColor(QColor(GetRValue(start), GetGValue(start), GetBValue(start)),
                                       &dialog, ColourName(i), QColorDialog::DontUseNativeDialog);
            // Cancelling the chooser returns an invalid colour, and the field keeps its text.
            if (chosen.isValid())
                field->setText(HexOf(RGB(chosen.red(), chosen.green(), chosen.blue())));
        });
        grid->addWidget(label, i, 0);
        grid->addWidget(fields[i], i, 1);
        grid->addWidget(choose, i, 2);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    grid->addWidget(buttons, 4, 0, 1, 3);
    Colours typed = colours;
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Returning without accept keeps the dialog open at the first bad field. Earlier entries of
    // typed may be filled by then, but typed is read only after an accept, which needs all four
    // fields to parse in one pass.
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        for (int i = 0; i < 4; ++i) {
            const std::optional<COLORREF> colour = ParseHexColour(fields[i]->text());
            if (!colour) {
                platform::MessageBox(
                    &dialog,
                    QStringLiteral("\u201c%1\u201d is not a colour for %2: type six hex digits "
                                   "RRGGBB (or three, RGB), as in FFFFFF.")
                        .arg(fields[i]->text(), ColourName(i)));
                fields[i]->setFocus();
                fields[i]->selectAll();
                return;
            }
            typed[i] = *colour;
        }
        dialog.accept();
    });
    fields[m_editIndex]->setFocus();
    fields[m_editIndex]->selectAll();
    if (dialog.exec() != QDialog::Accepted) return;
    // Only the edited palette is replaced. If OK was pressed with the same colours, SetPalettes
    // finds the lists equal and records no step.
    std::vector<tiles::Palette> all = AllPalettes();
    all[std::size_t(palette)] = PaletteOf(typed);
    SetPalettes(all);
}

// Every refusal returns before SetPalettes, so a file that cannot be used leaves the palettes and
// both stacks alone.
void CCorvaneDlg::OnLoadPalette() {
    CancelPick();
    CFileDialog cfd(true, {}, {}, 0, kPaletteFilter);
    if (cfd.DoModal() != IDOK) return;
    const QString path = cfd.GetPathName();
    if (const QString kind = SpecialFileKind(path); !kind.isEmpty()) {
        MessageBox(QStringLiteral("%1 is %2, not a palette file.").arg(path, kind), {},
                   MB_ICONSTOP);
        return;
    }
    tiles::PaletteFileContents contents;
    try {
        contents = tiles::ReadPaletteFile(QFile::encodeName(path).toStdString());
    } catch (const tiles::LoadError& error) {
        MessageBox(QStringLiteral("%1 cannot be used as a palette: %2.")
                       .arg(path, QString::fromStdString(error.describe())),
                   {}, MB_ICONSTOP);
        return;
    }
    QStringList warnings;
    std::vector<tiles::Palette> all = AllPalettes();
    const std::size_t count = contents.all.size();
    // Cuts the flat list into fours: entry 6 goes to palette index 1, colour index 2, which is
    // Color #3 of palette 2.
    const auto palettesFrom = [&contents](std::size_t palettes) {
        std::vector<tiles::Palette> read(palettes);
        for (std::size_t k = 0; k < 4 * palettes; ++k) read[k / 4][k % 4] = contents.all[k];
        return read;
    };
    if (contents.namedPalettes > 0) {
        // A file the command line exported with several palettes gives their number, as it
        // does there.
        if (contents.namedPalettes > kMostPalettes) {
            MessageBox(QStringLiteral("%1 holds %2 palettes, and the window draws up to %3; "
                                      "corvane-cli --palette-file takes them all.")
                           .arg(path, QString::number(contents.namedPalettes),
                                QString::number(kMostPalettes)),
                       {}, MB_ICONSTOP);
            return;
        }
        all = palettesFrom(std::size_t(contents.namedPalettes));
    } else if (m_paletteCount > 1) {
        // Four colours a palette, in the file's order, as --palette-file with --palettes N.
        const std::size_t needed = 4 * std::size_t(m_paletteCount);
        const auto refuse = [&](const QString& why) {
            MessageBox(QStringLiteral("%1 cannot be used as %2 palettes: %3.")
                           .arg(path, QString::number(m_paletteCount), why),
                       {}, MB_ICONSTOP);
        };
        if (count % 4 != 0)
            return refuse(QStringLiteral("the palette holds %1 colours, no whole number of "
                                         "palettes of four")
                              .arg(count));
        if (count < needed)
            return refuse(QStringLiteral("the palette holds %1 colours, and %2 palettes need %3")
                              .arg(count)
                              .arg(m_paletteCount)
                              .arg(needed));
        if (count > needed)
            warnings << QStringLiteral("the palette holds %1 colours; the first %2 are used")
                            .arg(count)
                            .arg(needed);
        all = palettesFrom(std::size_t(m_paletteCount));
    } else {
        // With one palette the four colours are the reader's own choice, so its warnings are
        // passed on with them.
        all.front() = contents.colors;
        for (const std::string& warning : contents.warnings)
            warnings << QString::fromStdString(warning);
    }
    // The whole load is one step of Undo, even when it changes the number of palettes. It takes
    // effect before the warnings appear, so they describe colours already shown.
    SetPalettes(all);
    for (const QString& warning : warnings) MessageBox(QStringLiteral("%1 %2.").arg(path, warning));
}

void CCorvaneDlg::OnSavePalette() {
    CancelPick();
    // Proposes the picture's name with .gpl in place of its extension, or no name before a picture
    // has been loaded.
    const QString proposed =
        m_fileName.isEmpty() ? QString() : ReplaceExtension(m_fileName, QStringLiteral(".gpl"));
    CFileDialog cfd(false, QStringLiteral("gpl"), proposed, OFN_OVERWRITEPROMPT, kPaletteFilter);
    if (cfd.DoModal() != IDOK) return;
    const QString path = cfd.GetPathName();
    const std::string name = QFile::encodeName(path).toStdString();
    // The ending of the name decides the format; the filter selected in the dialog is not
    // consulted.
    const std::optional<tiles::PaletteFormat> format = tiles::PaletteFormatForPath(name);
    if (!format) {
        MessageBox(QStringLiteral("%1 names no palette format: end the name in .gpl, .pal, .act "
                                  "or .hex.")
                       .arg(path),
                   {}, MB_ICONSTOP);
        return;
    }
    if (const QString kind = SpecialFileKind(path); !kind.isEmpty()) {
        MessageBox(QStringLiteral("%1 is %2, not a file that can be saved to.").arg(path, kind), {},
                   MB_ICONSTOP);
        return;
    }
    // Every palette, four colours each in turn, as --export-palette writes them.
    std::vector<tiles::Color> colours;
    // Three palettes give 12 colours in a row, the order that palettesFrom cuts up again on
    // loading.
    for (const tiles::Palette& palette : AllPalettes())
        colours.insert(colours.end(), palette.begin(), palette.end());
    // Replaced whole once written, as every save is; a failure leaves the old file.
    tiles::OutputSet outputs;
    outputs.Add(name).Write(tiles::FormatPaletteFile(colours, *format, tiles::FileStem(name)));
    outputs.Commit();
    // Reached only when Add, Write and Commit have returned normally; an exception from any of
    // them leaves the function first.
    MessageBox(QStringLiteral("Save to file complete."));
}
