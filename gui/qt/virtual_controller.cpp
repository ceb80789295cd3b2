/*
 * Builds the widgets of the virtual controller window and keeps them in step with a
 * VirtualControllerModel, which holds the actual state. Input goes one way: a slider, radio button
 * or push button calls a setter on the model. Output comes back through the model's onChanged,
 * which redraw() turns into widget updates for the part named. The builders run before onChanged
 * is installed, because redraw() dereferences widgets they create, and the destructor takes the
 * handler out again. Tooltips are made on demand by an event filter that recognises a widget by
 * the dynamic properties its builder set.
 */
#include "gui/qt/virtual_controller.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPolygonF>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "app/keys/key_set.h"

#include "control/buttons.h"
#include "gui/led_digits.h"

namespace levrix::gui {

namespace {

using notchbox::VirtualControllerModel;

constexpr int kButtonColumns = 6;

// Pads the number to two digits, so button 7 becomes "button_07" and the names sort in button
// order.
QString buttonObjectName(int button) {
    return QStringLiteral("button_%1").arg(button, 2, 10, QLatin1Char('0'));
}

QColor colour(Rgb c) {
    return QColor(c.red, c.green, c.blue);
}

}  // namespace

// ---- SegmentDisplay --------------------------------------------------------

SegmentDisplay::SegmentDisplay(QWidget* parent) : QWidget(parent) {
    // With a fixed policy the layout keeps the widget at sizeHint() and gives spare room to its
    // neighbours.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Compares first, so a report that repeats the same pattern neither schedules a repaint nor
// touches the accessible description. update() only queues the paint; segments() returns the new
// pattern at once.
void SegmentDisplay::setSegments(const std::array<std::uint8_t, 3>& segments) {
    if (segments != segments_) {
        segments_ = segments;
        setAccessibleDescription(QString::fromStdString(describeDigits(segments_)));
        update();
    }
}

QSize SegmentDisplay::sizeHint() const {
    return {kDigitsWidth, kDigitsHeight};
}

// Draws the outlines that drawDigits() lays out for the widget's current width and height.
void SegmentDisplay::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), colour(kDigitsFace));
    p.setPen(Qt::NoPen);
    for (const DrawnSegment& segment : drawDigits(segments_, width(), height())) {
        QPolygonF outline;
        for (const DigitsPoint& point : segment.outline) {
            outline << QPointF(point.x, point.y);
        }
        // Unlit segments are painted too, in their own colour, so a blank display still shows the
        // shape of its digits.
        p.setBrush(colour(segment.lit ? kSegmentLit : kSegmentDark));
        p.drawPolygon(outline);
    }
}

// ---- VirtualController -----------------------------------------------------

VirtualController::VirtualController(QWidget* parent)
    : QWidget(parent), ownModel_(std::make_unique<VirtualControllerModel>()), model_(*ownModel_) {
    // The initialiser list binds model_ to *ownModel_, which works only because the header
    // declares ownModel_ before model_. Swapping the two members would dereference a pointer not
    // yet constructed.
    build();
}

VirtualController::VirtualController(VirtualControllerModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    // ownModel_ stays null here; the other methods go through model_ and so work the same for an
    // owned or a borrowed model.
    build();
}

// Creates the group boxes first, then lets one builder fill each. The builders for switches,
// outputs and connection show the model's present state themselves; the levers get theirs from the
// redraw() after them.
void VirtualController::build() {
    setObjectName(QStringLiteral("virtual_controller"));
    setWindowTitle(QStringLiteral("LEVRIX virtual controller"));
    setAccessibleName(windowTitle());

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    layout->addLayout(top);
    auto group = [this](const char* name, const QString& title) {
        auto* box = new QGroupBox(title, this);
        box->setObjectName(QString::fromLatin1(name));
        box->setAccessibleName(title);
        return box;
    };
    QGroupBox* levers = group("levers", tr("Levers"));
    QGroupBox* switches = group("switches", tr("Switches"));
    top->addWidget(levers, 2);
    top->addWidget(switches, 1);
    QGroupBox* buttons = group("buttons", tr("Buttons"));
    layout->addWidget(buttons);
    auto* bottom = new QHBoxLayout;
    layout->addLayout(bottom);
    QGroupBox* outputs = group("outputs", tr("LED digits and speaker"));
    QGroupBox* connection = group("connection", tr("USB"));
    bottom->addWidget(outputs, 1);
    bottom->addWidget(connection, 1);

    buildLevers(levers);
    buildSwitches(switches);
    buildButtons(buttons);
    buildOutputs(outputs);
    buildConnection(connection);
    // Moves the sliders from their initial 0 to the model's values. Each slider that moves emits
    // valueChanged, which writes the same value back to the model.
    redraw(VirtualControllerModel::Part::Levers);
    // Installed last: by now the widgets redraw() reaches for exist. The lambda holds this, so it
    // must not outlive the window.
    model_.onChanged = [this](VirtualControllerModel::Part part) { redraw(part); };
}

QString VirtualController::buttonToolTip(int button) const {
    const QString name = QString::fromStdString(notchbox::GetButtonName(button));
    if (!strokeOf) {
        return name;
    }
    const std::string stroke = strokeOf(keys::buttonSlot(button));
    // The two-argument arg() fills both places in one pass, so a "%2" inside the name is left as
    // text and not replaced by the stroke.
    return tr("%1: %2").arg(name, stroke.empty() ? tr("no key") : QString::fromStdString(stroke));
}

QString VirtualController::switchToolTip(int which, int position) const {
    const QString name = tr("Switch %1 position %2").arg(which).arg(position);
    if (!strokeOf) {
        return name;
    }
    const std::string stroke = strokeOf(keys::switchSlot(which, position));
    return tr("%1: %2").arg(name, stroke.empty() ? tr("no key") : QString::fromStdString(stroke));
}

// Answers tooltip events for the buttons and switch positions it was installed on. While strokeOf
// is unset, or the widget carries neither property, the event takes the normal route.
bool VirtualController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip && strokeOf) {
        const QVariant button = watched->property("levrixButton");
        const QVariant which = watched->property("levrixSwitch");
        QString text;
        if (button.isValid()) {
            text = buttonToolTip(button.toInt());
        } else if (which.isValid()) {
            text = switchToolTip(which.toInt(), watched->property("levrixPosition").toInt());
        }
        if (!text.isEmpty()) {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text,
                               qobject_cast<QWidget*>(watched));
            // Returning true ends the event here, so the widget's own tooltip handling does not
            // run after it.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Tries right, left, then below, and finally clamps to the screen. For example, with room from x 0
// to 1919 and a window 600 wide, a frame at 700 to 1699 gives 1708 on the right, which would reach
// 2308, so the window goes left to 700 - 8 - 600 = 92. A frame starting at 300 would give -308
// there, so the window goes below.
void VirtualController::placeBeside(const QRect& frame) {
    // screenAt() returns null when the frame's centre lies on no screen; the primary screen then
    // stands in, and without any screen the window is not moved.
    const QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    const QRect room = screen->availableGeometry();
    // Uses the size the layout asks for, since size() need not reflect the layout before the
    // window is first shown.
    const QSize size = sizeHint().expandedTo(minimumSizeHint());
    constexpr int kGap = 8;
    // QRect::right() is the last column inside the frame, so the + 1 steps to the first one
    // outside before the gap is added.
    QPoint at(frame.right() + 1 + kGap, frame.top());
    if (at.x() + size.width() > room.right()) {
        at.setX(frame.left() - kGap - size.width());
    }
    if (at.x() < room.left()) {
        // No room at either side: below the window, or at the bottom.
        at = QPoint(frame.left(),
                    std::min(frame.bottom() + 1 + kGap, room.bottom() - size.height()));
    }
    // The inner std::max keeps the upper bound from falling below the lower one, which std::clamp
    // does not allow. A window larger than the screen is thus pinned to the left or top edge.
    at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - size.width())));
    at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - size.height())));
    move(at);
}

VirtualController::~VirtualController() {
    // Nothing the control writes while the window goes may reach a widget
    // that is gone.
    model_.onChanged = nullptr;
}

void VirtualController::buildLevers(QWidget* box) {
    auto* grid = new QGridLayout(box);
    for (std::size_t i = 0; i < VirtualControllerModel::kLevers.size(); ++i) {
        const auto& lever = VirtualControllerModel::kLevers[i];
        const QString id = QString::fromLatin1(lever.id);
        const QString label = tr(lever.label);
        auto* name = new QLabel(label, box);
        auto* slider = new QSlider(Qt::Horizontal, box);
        auto* value = new QLabel(QStringLiteral("0"), box);
        name->setObjectName(QStringLiteral("lever_%1_label").arg(id));
        name->setAccessibleName(label);
        name->setBuddy(slider);
        slider->setObjectName(QStringLiteral("lever_%1").arg(id));
        slider->setAccessibleName(tr("%1 lever").arg(label));
        slider->setRange(0, 255);
        slider->setSingleStep(1);
        slider->setPageStep(VirtualControllerModel::kLeverPageStep);
        slider->setFocusPolicy(Qt::StrongFocus);
        value->setObjectName(QStringLiteral("lever_%1_value").arg(id));
        value->setAccessibleName(tr("%1 value").arg(label));
        // Reserves room for three digits, so the slider does not change width as the value goes
        // from 9 to 10 or 100.
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("000")));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // i is captured by value, so each slider keeps its own lever index. The number label is
        // not set here: redraw() writes it from the model.
        connect(slider, &QSlider::valueChanged, this, [this, i](int v) { model_.setLever(i, v); });
        const int row = static_cast<int>(i);
        grid->addWidget(name, row, 0);
        grid->addWidget(slider, row, 1);
        grid->addWidget(value, row, 2);
        levers_[i] = slider;
        leverValues_[i] = value;
    }
    grid->setColumnStretch(1, 1);
}

void VirtualController::buildSwitches(QWidget* box) {
    auto* column = new QVBoxLayout(box);
    for (int s = 1; s <= VirtualControllerModel::kSwitchCount; ++s) {
        const QString title = tr("Switch %1").arg(s);
        auto* frame = new QGroupBox(title, box);
        frame->setObjectName(QStringLiteral("switch%1").arg(s));
        frame->setAccessibleName(title);
        auto* row = new QHBoxLayout(frame);
        auto* positions = new QButtonGroup(frame);
        for (int pos = 1; pos <= static_cast<int>(VirtualControllerModel::kSwitchBytes.size());
             ++pos) {
            auto* radio = new QRadioButton(QString::number(pos), frame);
            radio->setObjectName(QStringLiteral("switch%1_position%2").arg(s).arg(pos));
            radio->setAccessibleName(tr("%1 position %2").arg(title).arg(pos));
            // Checked before the group's signal is connected, so showing the initial position
            // writes nothing to the model.
            radio->setChecked(pos == model_.switchPosition(s));
            radio->setProperty("levrixSwitch", s);
            radio->setProperty("levrixPosition", pos);
            radio->installEventFilter(this);
            // The position serves as the button's id: idToggled hands it back, and redraw() finds
            // the radio button by it.
            positions->addButton(radio, pos);
            row->addWidget(radio);
        }
        connect(positions, &QButtonGroup::idToggled, this, [this, s](int pos, bool on) {
            // Moving from position 1 to 2 toggles both buttons; only the one switched on is passed
            // to the model, as setSwitch(s, 2).
            if (on) {
                model_.setSwitch(s, pos);
            }
        });
        // Switches count from 1 but the array from 0; redraw() adds the 1 back.
        switches_[static_cast<std::size_t>(s - 1)] = positions;
        column->addWidget(frame);
    }
    column->addStretch(1);
}

void VirtualController::buildButtons(QWidget* box) {
    auto* grid = new QGridLayout(box);
    for (int b = 1; b <= notchbox::kButtonCount; ++b) {
        const QString name = QString::fromStdString(notchbox::GetButtonName(b));
        auto* button = new QPushButton(name, box);
        button->setObjectName(buttonObjectName(b));
        button->setAccessibleName(name);
        button->setFocusPolicy(Qt::StrongFocus);
        // Held while the mouse or the space bar holds it, as on the desk.
        connect(button, &QPushButton::pressed, this, [this, b] { model_.setButton(b, true); });
        connect(button, &QPushButton::released, this, [this, b] { model_.setButton(b, false); });
        button->setProperty("levrixButton", b);
        button->installEventFilter(this);
        // Buttons count from 1, hence the - 1: button 6 lands in row 0, column 5, and button 7 in
        // row 1, column 0.
        grid->addWidget(button, (b - 1) / kButtonColumns, (b - 1) % kButtonColumns);
    }
    for (int column = 0; column < kButtonColumns; ++column) {
        grid->setColumnStretch(column, 1);
    }
}

void VirtualController::buildOutputs(QWidget* box) {
    auto* row = new QHBoxLayout(box);
    digits_ = new SegmentDisplay(box);
    digits_->setObjectName(QStringLiteral("led_digits"));
    digits_->setAccessibleName(tr("LED digits"));
    speaker_ = new QLabel(box);
    speaker_->setObjectName(QStringLiteral("speaker"));
    speaker_->setAccessibleName(tr("Speaker"));
    row->addWidget(digits_);
    row->addWidget(speaker_);
    row->addStretch(1);
    // Both widgets must exist before these calls. A borrowed model may already hold digits or a
    // speaker state, which appear at once.
    redraw(VirtualControllerModel::Part::Digits);
    redraw(VirtualControllerModel::Part::Speaker);
}

void VirtualController::buildConnection(QWidget* box) {
    auto* row = new QHBoxLayout(box);
    plugState_ = new QLabel(box);
    plugState_->setObjectName(QStringLiteral("plug_state"));
    plugState_->setAccessibleName(tr("Connection"));
    unplugButton_ = new QPushButton(tr("Unplug"), box);
    unplugButton_->setObjectName(QStringLiteral("unplug"));
    unplugButton_->setAccessibleName(tr("Unplug"));
    plugButton_ = new QPushButton(tr("Plug in"), box);
    plugButton_->setObjectName(QStringLiteral("plug"));
    plugButton_->setAccessibleName(tr("Plug in"));
    connect(unplugButton_, &QPushButton::clicked, this, &VirtualController::unplug);
    connect(plugButton_, &QPushButton::clicked, this, &VirtualController::plug);
    row->addWidget(plugState_);
    row->addWidget(unplugButton_);
    row->addWidget(plugButton_);
    row->addStretch(1);
    redraw(VirtualControllerModel::Part::Plug);
}

// Reads the display widget, not the model, so the result is what was last handed over for drawing.
std::array<std::uint8_t, 3> VirtualController::segments() const {
    return digits_->segments();
}

void VirtualController::unplug() {
    model_.unplug();
}

void VirtualController::plug() {
    // Read before plug() changes it, so that onPlugged runs only on a change from unplugged, and
    // after the model has been told.
    const bool wasPlugged = model_.plugged();
    model_.plug();
    if (!wasPlugged && onPlugged) {
        onPlugged();
    }
}

void VirtualController::redraw(VirtualControllerModel::Part part) {
    switch (part) {
        case VirtualControllerModel::Part::Levers:
            for (std::size_t i = 0; i < levers_.size(); ++i) {
                // setValue() emits nothing when the value is unchanged, which ends the round trip
                // from slider to model and back here.
                levers_[i]->setValue(model_.lever(i));
                leverValues_[i]->setNum(model_.lever(i));
            }
            break;
        case VirtualControllerModel::Part::Switches:
            for (std::size_t s = 0; s < switches_.size(); ++s) {
                // button() returns null for an unknown id, so the model's position must be one
                // that buildSwitches() gave a button, counting from 1.
                switches_[s]
                    ->button(model_.switchPosition(static_cast<int>(s) + 1))
                    ->setChecked(true);
            }
            break;
        case VirtualControllerModel::Part::Buttons:
            // A push button shows itself held while the operator holds it.
            break;
        case VirtualControllerModel::Part::Digits:
            digits_->setSegments(model_.digits());
            break;
        case VirtualControllerModel::Part::Speaker:
            speaker_->setText(model_.speakerOn() ? tr("Speaker on") : tr("Speaker off"));
            break;
        case VirtualControllerModel::Part::Plug:
            plugState_->setText(model_.plugged() ? tr("Plugged in") : tr("Unplugged"));
            unplugButton_->setEnabled(model_.plugged());
            plugButton_->setEnabled(!model_.plugged());
            break;
    }
}

}  // namespace levrix::gui
