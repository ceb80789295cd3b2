#include "gui/qt/main_window.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <vector>

#include "app/ui/controls.h"
#include "app/ui/form_layout.h"
#include "app/ui/main_form.h"
#include "gui/qt/first_paint_probe.h"

namespace levrix::gui {

namespace {

QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QColor qc(ui::Rgb c) {
    return QColor(c.r, c.g, c.b);
}

// Reads a PNG file as PNG. A reader left to find the format itself loads
// every image format plugin (SVG, JPEG, GIF, ICO and the libraries they
// link) to ask each whether it reads the file before it tries its own PNG
// reader, also when the format is named, unless told not to detect it.
QImage readPng(const QString& path) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// The pictures of the window are rendered from their SVG at build time at
// 1x and 2x of their size in the layout (NAME.png and NAME@2x.png).
QString picturePath(std::string_view name, int scale) {
    return QStringLiteral(":/art/") + qs(name) +
           (scale == 1 ? QStringLiteral(".png") : QStringLiteral("@2x.png"));
}

QPixmap picture(std::string_view name, int scale) {
    QPixmap pixmap = QPixmap::fromImage(readPng(picturePath(name, scale)));
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

// A button's picture: the 2x rendering too where a screen needs it.
QIcon pictureIcon(std::string_view name) {
    QIcon icon(picture(name, 1));
    if (qGuiApp->devicePixelRatio() > 1.0) {
        icon.addPixmap(picture(name, 2));
    }
    return icon;
}

// The program's icon, at each size it was rendered at.
QIcon programIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        icon.addPixmap(
            QPixmap::fromImage(readPng(QStringLiteral(":/art/levrix-%1.png").arg(size))));
    }
    return icon;
}

// A picture drawn at its size in the layout; at a pixel density above 1 the
// 2x rendering, so that it stays as sharp as the text beside it.
class Picture final : public QWidget {
  public:
    Picture(std::string_view name, QWidget* parent) : QWidget(parent), name_(name) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        const int scale = devicePixelRatioF() > 1.0 ? 2 : 1;
        if (scale != scale_) {
            // Loaded when first drawn (a hidden locomotive costs nothing),
            // again only when the window moves to a screen of other density.
            pixmap_ = picture(name_, scale);
            scale_ = scale;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(rect(), pixmap_);
    }

  private:
    std::string_view name_;
    QPixmap pixmap_;
    int scale_ = 0;
};

// The key-activity lamp: a small filled circle.
class Lamp final : public QWidget {
  public:
    Lamp(QColor fill, QWidget* parent) : QWidget(parent), fill_(fill) {}
    void setFill(QColor fill) {
        if (fill != fill_) {
            fill_ = fill;
            update();
        }
    }
    QColor fill() const { return fill_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(fill_);
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

  private:
    QColor fill_;
};

// A separator: a grey bar.
class Line final : public QWidget {
  public:
    Line(QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), colour_);
    }

  private:
    QColor colour_;
};

void setTextColour(QWidget* w, QColor colour) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::ButtonText, colour);
    pal.setColor(QPalette::Text, colour);
    w->setPalette(pal);
}

// Room the widget needs for its caption at its current font.
int neededWidth(const QWidget* w, const QString& text) {
    const QFontMetrics fm(w->font());
    const int textWidth = fm.horizontalAdvance(text);
    if (qobject_cast<const QRadioButton*>(w) != nullptr ||
        qobject_cast<const QCheckBox*>(w) != nullptr) {
        return qobject_cast<const QAbstractButton*>(w)->sizeHint().width();
    }
    if (const auto* b = qobject_cast<const QPushButton*>(w)) {
        return textWidth + (b->icon().isNull() ? 0 : b->iconSize().width() + 4) + 8;
    }
    return textWidth;
}

// A caption never gets cut off: where the desktop's font is wider than the
// layout's, a caption that does not fit its fixed width is drawn smaller.
void fitCaption(QWidget* w, const QString& text, int points) {
    QFont f = baseFont(points);
    w->setFont(f);
    const int smallest = 7;
    while (neededWidth(w, text) > w->width() && f.pixelSize() > smallest) {
        f.setPixelSize(f.pixelSize() - 1);
        w->setFont(f);
    }
}

// A label sized by its caption is drawn smaller where the caption would run
// past the edge of its panel.
void fitToPanel(QLabel* label, int points) {
    QFont f = baseFont(points);
    label->setFont(f);
    label->adjustSize();
    const int room = label->parentWidget()->width() - label->x();
    const int smallest = 9;
    while (label->width() > room && f.pixelSize() > smallest) {
        f.setPixelSize(f.pixelSize() - 1);
        label->setFont(f);
        label->adjustSize();
    }
}

}  // namespace

QFont baseFont(int points) {
    const ui::WindowLayout& layout = ui::windowLayout();
    QFont f;
    // Metric-compatible stand-ins first, then whatever sans font the desktop has.
    f.setFamilies({qs(layout.fontFamily), QStringLiteral("Microsoft Sans Serif"),
                   QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                   QStringLiteral("DejaVu Sans")});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(ui::pointsToPixels(points));
    return f;
}

MainWindow::MainWindow(MainForm& form, QWidget* parent) : QWidget(parent), form_(form) {
    const ui::WindowLayout& layout = ui::windowLayout();
    setObjectName(QStringLiteral("Form1"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(layout.clientWidth, layout.clientHeight);
    setFont(baseFont(layout.fontPoints));
    setWindowIcon(programIcon());
    build();
    refreshAll();
    if (layout.centred) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - rect().center());
        }
    }
    FirstPaintProbe::installOn(this);
}

MainWindow::~MainWindow() {
    // The model outlives the window: it must not call into destroyed widgets.
    for (ui::Control* c : form_.controls()) {
        c->onStateChanged = nullptr;
    }
}

QWidget* MainWindow::widget(std::string_view name) const {
    const auto it = widgets_.find(name);
    return it == widgets_.end() ? nullptr : it->second;
}

void MainWindow::build() {
    std::vector<QWidget*> tabOrder;
    for (const ui::ControlLayout& l : ui::formLayout()) {
        QWidget* parent = l.panel.empty() ? this : widget(l.panel);
        QWidget* w = nullptr;
        using K = ui::LayoutKind;
        switch (l.kind) {
            case K::Panel: {
                auto* panel = new QFrame(parent);
                panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
                panel->setLineWidth(1);
                w = panel;
                break;
            }
            case K::Label:
                w = new QLabel(qs(l.caption), parent);
                break;
            case K::Button: {
                auto* b = new QPushButton(qs(l.caption), parent);
                b->setIcon(pictureIcon(l.picture));
                b->setIconSize(QSize(14, 14));
                w = b;
                break;
            }
            case K::RadioButton: {
                auto* r = new QRadioButton(qs(l.caption), parent);
                // The model decides which one is selected, and may select none.
                r->setAutoExclusive(false);
                w = r;
                break;
            }
            case K::CheckBox:
                w = new QCheckBox(qs(l.caption), parent);
                break;
            case K::ComboBox:
                w = new QComboBox(parent);
                break;
            case K::Edit:
                w = new QLineEdit(parent);
                break;
            case K::ScrollBar:
                w = new QScrollBar(Qt::Horizontal, parent);
                break;
            case K::Lamp:
                w = new Lamp(qc(l.colour), parent);
                break;
            case K::Line:
                w = new Line(qc(l.colour), parent);
                break;
            case K::Image:
                w = new Picture(l.picture, parent);
                break;
        }
        w->setObjectName(qs(l.name));
        w->setGeometry(l.x, l.y, l.width, l.height);
        w->setFont(baseFont(l.fontPoints));
        setTextColour(w, qc(l.colour));
        w->setVisible(l.visible);
        widgets_.emplace(std::string(l.name), w);
        if (w->focusPolicy() != Qt::NoFocus) {
            tabOrder.push_back(w);
        }
        if (ui::Control* c = form_.findControl(l.name)) {
            bind(*c, w);
        }
    }
    for (std::size_t i = 1; i < tabOrder.size(); ++i) {
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }

    // Each factor field and the start button are named by the label beside
    // them, for screen readers and keyboard users alike.
    const std::pair<const char*, const char*> buddies[] = {{"Label2", "Edit2"},
                                                           {"Label1", "Edit1"},
                                                           {"Label3", "Edit3"},
                                                           {"Label4", "edit4"},
                                                           {"Label5", "BitBtn1"}};
    for (const auto& [label, buddy] : buddies) {
        static_cast<QLabel*>(widget(label))->setBuddy(widget(buddy));
    }
    const std::pair<const char*, const char*> names[] = {
        {"Panel2", "Locomotive type and language"},
        {"Panel1", "Lever profiles"},
        {"Panel3", "Lever functions"},
        {"ComboBox2", "Language"},
        {"ComboBox1", "Profile"},
        {"ScrollBar1", "Dead-zone zero point"},
        {"Shape7", "Key activity"},
        {"Image1", "Electric locomotive"},
        {"Image2", "Diesel locomotive"},
        {"Image3", "Steam locomotive"},
        {"Image4", "Controller desk"},
        {"Shape1", "Separator"},
        {"Shape2", "Separator"},
        {"Shape3", "Separator"},
        {"Shape4", "Separator"},
        {"Shape5", "Separator"},
        {"Shape6", "Separator"},
    };
    for (const auto& [name, accessible] : names) {
        widget(name)->setAccessibleName(QString::fromUtf8(accessible));
    }
    // The menu is asked for on the button itself (a filter sees the request
    // before a disabled button drops it) or, passed on, on its parent.
    QWidget* start = widget("BitBtn1");
    start->installEventFilter(this);
    start->parentWidget()->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    QWidget* start = widget("BitBtn1");
    if (event->type() == QEvent::ContextMenu && start->isVisible()) {
        auto* request = static_cast<QContextMenuEvent*>(event);
        if (watched == start ||
            (watched == start->parentWidget() && start->geometry().contains(request->pos()))) {
            request->accept();
            showStartButtonMenu(request->globalPos());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::showStartButtonMenu(const QPoint& globalPos) {
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("BitBtn1Menu"));
    std::vector<std::pair<QAction*, ui::MenuItem*>> items;
    for (ui::MenuItem* item : form_.startButtonMenu()) {
        QAction* action = menu.addAction(qs(item->text));
        action->setObjectName(qs(item->name));
        action->setCheckable(item->checkable);
        action->setChecked(item->checked);
        action->setEnabled(item->enabled);
        items.emplace_back(action, item);
    }
    const QAction* chosen = menu.exec(globalPos);
    for (const auto& [action, item] : items) {
        if (action == chosen) {
            item->click();
            break;
        }
    }
}

void MainWindow::bind(ui::Control& control, QWidget* w) {
    views_[&control] = w;
    control.onStateChanged = [this](ui::Control& c) { refresh(c); };
    ui::Control* c = &control;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        // A click goes to the model; the radio or box then shows what the
        // model made of it (a radio that is selected stays selected).
        connect(b, &QAbstractButton::clicked, this, [this, c] {
            c->click();
            refresh(*c);
        });
    } else if (auto* list = qobject_cast<QComboBox*>(w)) {
        auto* model = static_cast<ui::ComboBox*>(c);
        connect(list, &QComboBox::activated, this, [this, model](int index) {
            model->choose(index);
            refresh(*model);
        });
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        auto* model = static_cast<ui::Edit*>(c);
        connect(edit, &QLineEdit::textEdited, this,
                [model](const QString& text) { model->setText(text.toStdString()); });
    } else if (auto* bar = qobject_cast<QScrollBar*>(w)) {
        auto* model = static_cast<ui::ScrollBar*>(c);
        bar->setRange(model->min(), model->max());
        connect(bar, &QScrollBar::valueChanged, this, [this, model](int value) {
            model->setPosition(value);
            refresh(*model);
        });
    }
}

void MainWindow::refreshAll() {
    setWindowTitle(qs(form_.caption()));
    for (ui::Control* c : form_.controls()) {
        refresh(*c);
    }
}

void MainWindow::refresh(ui::Control& c) {
    const auto it = views_.find(&c);
    if (it == views_.end()) {
        return;
    }
    QWidget* w = it->second;
    const ui::ControlLayout* layout = ui::findLayout(c.name());
    // Programmatic updates are not operator actions.
    const QSignalBlocker quiet(w);
    if (auto* text = dynamic_cast<ui::TextControl*>(&c)) {
        const QString caption = QString::fromStdString(text->text());
        if (auto* label = qobject_cast<QLabel*>(w)) {
            label->setText(caption);
            if (layout->width == 0) {
                fitToPanel(label, layout->fontPoints);
            } else {
                fitCaption(label, caption, layout->fontPoints);
            }
            if (QWidget* buddy = label->buddy()) {
                buddy->setAccessibleName(caption);
            }
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            if (edit->text() != caption) {
                edit->setText(caption);
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            button->setText(caption);
            fitCaption(button, caption, layout->fontPoints);
            if (auto* radio = dynamic_cast<ui::RadioButton*>(&c)) {
                button->setChecked(radio->checked());
            } else if (auto* box = dynamic_cast<ui::CheckBox*>(&c)) {
                button->setChecked(box->checked());
            }
        }
    } else if (auto* model = dynamic_cast<ui::ComboBox*>(&c)) {
        auto* list = static_cast<QComboBox*>(w);
        QStringList items;
        for (const std::string& item : model->items()) {
            items.push_back(QString::fromStdString(item));
        }
        QStringList shown;
        for (int i = 0; i < list->count(); ++i) {
            shown.push_back(list->itemText(i));
        }
        if (shown != items) {
            list->clear();
            list->addItems(items);
        }
        list->setCurrentIndex(model->itemIndex());
    } else if (auto* model = dynamic_cast<ui::ScrollBar*>(&c)) {
        static_cast<QScrollBar*>(w)->setValue(model->position());
    } else if (auto* shape = dynamic_cast<ui::Shape*>(&c)) {
        static_cast<Lamp*>(w)->setFill(
            qc(shape->colour() == ui::Colour::Lime ? ui::colours::kLime : ui::colours::kRed));
    }
    w->setEnabled(c.enabled());
    w->setVisible(c.visible());
}

void MainWindow::setConnectionText(const QString& text) {
    setToolTip(text);
    widget("Shape7")->setToolTip(text);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    form_.close();
    event->accept();
}

}  // namespace levrix::gui
