#include "gui/qt/virtual_controller.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPolygonF>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>
#include <string>

#include "control/buttons.h"
#include "control/controller_ids.h"
#include "control/motrix.h"

namespace levrix::gui {

namespace {

struct LeverRow {
    const char* id;  // object names: lever_<id>, lever_<id>_value
    const char* label;
    int offset;
};
constexpr std::array<LeverRow, 5> kLevers = {{
    {"reverser", "Reverser", notchbox::report::kReverser},
    {"throttle", "Throttle", notchbox::report::kThrottle},
    {"autobrake", "Automatic brake", notchbox::report::kAutoBrake},
    {"indbrake", "Independent brake", notchbox::report::kIndBrake},
    {"bailoff", "Bail-off", notchbox::report::kBailOff},
}};

constexpr int kButtonColumns = 6;

QString buttonObjectName(int button) {
    return QStringLiteral("button_%1").arg(button, 2, 10, QLatin1Char('0'));
}

// One segment as a hexagon along its axis, in a digit cell of width w and
// height h; a..g in the usual order.
QPolygonF segmentShape(int segment, qreal w, qreal h) {
    const qreal t = w * 0.16;  // stroke thickness
    const qreal m = t * 0.6;   // margin from the cell's edge
    const qreal left = m, right = w - m, top = m, bottom = h - m, mid = h / 2;
    auto horizontal = [&](qreal y) {
        return QPolygonF({QPointF(left + t / 2, y), QPointF(left + t, y - t / 2),
                          QPointF(right - t, y - t / 2), QPointF(right - t / 2, y),
                          QPointF(right - t, y + t / 2), QPointF(left + t, y + t / 2)});
    };
    auto vertical = [&](qreal x, qreal y0, qreal y1) {
        return QPolygonF({QPointF(x, y0 + t / 2), QPointF(x + t / 2, y0 + t),
                          QPointF(x + t / 2, y1 - t), QPointF(x, y1 - t / 2),
                          QPointF(x - t / 2, y1 - t), QPointF(x - t / 2, y0 + t)});
    };
    const qreal l = left + t / 2, r = right - t / 2;
    switch (segment) {
        case 0:
            return horizontal(top + t / 2);
        case 1:
            return vertical(r, top + t / 2, mid);
        case 2:
            return vertical(r, mid, bottom - t / 2);
        case 3:
            return horizontal(bottom - t / 2);
        case 4:
            return vertical(l, mid, bottom - t / 2);
        case 5:
            return vertical(l, top + t / 2, mid);
        default:
            return horizontal(mid);
    }
}

}  // namespace

// ---- SegmentDisplay --------------------------------------------------------

SegmentDisplay::SegmentDisplay(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SegmentDisplay::setSegments(const std::array<std::uint8_t, 3>& segments) {
    if (segments != segments_) {
        segments_ = segments;
        setAccessibleDescription(QStringLiteral("segments %1 %2 %3")
                                     .arg(segments_[0], 2, 16, QLatin1Char('0'))
                                     .arg(segments_[1], 2, 16, QLatin1Char('0'))
                                     .arg(segments_[2], 2, 16, QLatin1Char('0')));
        update();
    }
}

QSize SegmentDisplay::sizeHint() const {
    return {3 * 40 + 16, 72};
}

void SegmentDisplay::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(20, 20, 20));
    p.setPen(Qt::NoPen);
    const qreal cellWidth = (width() - 16) / 3.0;
    const qreal cellHeight = height() - 8;
    for (std::size_t digit = 0; digit < segments_.size(); ++digit) {
        p.save();
        p.translate(8 + cellWidth * static_cast<qreal>(digit), 4);
        for (int s = 0; s < 7; ++s) {
            const bool lit = (segments_[digit] >> s) & 1u;
            p.setBrush(lit ? QColor(255, 40, 30) : QColor(55, 25, 25));
            p.drawPolygon(segmentShape(s, cellWidth, cellHeight));
        }
        p.restore();
    }
}

// ---- VirtualController -----------------------------------------------------

VirtualController::VirtualController(QWidget* parent) : QWidget(parent) {
    notchbox::ScriptedDevice::Hardware hardware;
    hardware.productId = notchbox::ControllerProductId;
    hardware.usageCode = notchbox::ControllerUsageCode;
    controller_ = device_.addDevice(hardware);
    device_.onWrite = [this](std::span<const std::uint8_t> report) { outputReport(report); };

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
}

VirtualController::~VirtualController() {
    // The control may outlive the window by a moment and write on: nothing
    // must call back into a destroyed widget.
    device_.onWrite = nullptr;
}

void VirtualController::buildLevers(QWidget* box) {
    auto* grid = new QGridLayout(box);
    int row = 0;
    for (const auto& lever : kLevers) {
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
        slider->setPageStep(kLeverPageStep);
        slider->setFocusPolicy(Qt::StrongFocus);
        value->setObjectName(QStringLiteral("lever_%1_value").arg(id));
        value->setAccessibleName(tr("%1 value").arg(label));
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("000")));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        const int offset = lever.offset;
        connect(slider, &QSlider::valueChanged, this, [this, offset, value](int v) {
            value->setNum(v);
            device_.setStateByte(controller_, offset, static_cast<std::uint8_t>(v));
        });
        grid->addWidget(name, row, 0);
        grid->addWidget(slider, row, 1);
        grid->addWidget(value, row, 2);
        ++row;
    }
    grid->setColumnStretch(1, 1);
}

void VirtualController::buildSwitches(QWidget* box) {
    auto* column = new QVBoxLayout(box);
    const std::array<int, 2> offsets = {notchbox::report::kSwitch1, notchbox::report::kSwitch2};
    for (int s = 0; s < 2; ++s) {
        const QString title = tr("Switch %1").arg(s + 1);
        auto* frame = new QGroupBox(title, box);
        frame->setObjectName(QStringLiteral("switch%1").arg(s + 1));
        frame->setAccessibleName(title);
        auto* row = new QHBoxLayout(frame);
        auto* positions = new QButtonGroup(frame);
        for (int pos = 1; pos <= 3; ++pos) {
            auto* radio = new QRadioButton(QString::number(pos), frame);
            radio->setObjectName(QStringLiteral("switch%1_position%2").arg(s + 1).arg(pos));
            radio->setAccessibleName(tr("%1 position %2").arg(title).arg(pos));
            // The controller starts with every byte 0, which is position 1.
            radio->setChecked(pos == 1);
            positions->addButton(radio, pos);
            row->addWidget(radio);
        }
        const int offset = offsets[static_cast<std::size_t>(s)];
        connect(positions, &QButtonGroup::idToggled, this, [this, offset](int pos, bool on) {
            if (on) {
                device_.setStateByte(controller_, offset,
                                     kSwitchBytes[static_cast<std::size_t>(pos - 1)]);
            }
        });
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
        connect(button, &QPushButton::pressed, this, [this, b] { setButton(b, true); });
        connect(button, &QPushButton::released, this, [this, b] { setButton(b, false); });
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
    speaker_->setText(tr("Speaker off"));
    row->addWidget(digits_);
    row->addWidget(speaker_);
    row->addStretch(1);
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
    showPlugState();
}

void VirtualController::setButton(int button, bool down) {
    const int offset = notchbox::report::kButtons + (button - 1) / 8;
    const auto mask = static_cast<std::uint8_t>(1u << ((button - 1) % 8));
    const std::uint8_t old = device_.state(controller_).at(static_cast<std::size_t>(offset));
    device_.setStateByte(controller_, offset,
                         down ? std::uint8_t(old | mask) : std::uint8_t(old & ~mask));
}

std::array<std::uint8_t, 3> VirtualController::segments() const {
    return digits_->segments();
}

void VirtualController::outputReport(std::span<const std::uint8_t> report) {
    // A device that is gone or not opened shows nothing of what is written
    // to it (WriteData fails then).
    if (!plugged_ || !device_.isOpen(controller_) || report.size() < 2) {
        return;
    }
    if (report[1] == notchbox::report::kLedCommand &&
        report.size() >= static_cast<std::size_t>(notchbox::report::kLedLength)) {
        // Bytes 2, 3, 4 carry units, tens, hundreds; the window shows them
        // the way a number reads.
        digits_->setSegments({report[4], report[3], report[2]});
    } else if (report[1] == notchbox::report::kSpeakerCommand &&
               report.size() >= static_cast<std::size_t>(notchbox::report::kSpeakerLength)) {
        speakerOn_ = report[7] != 0;
        speaker_->setText(speakerOn_ ? tr("Speaker on") : tr("Speaker off"));
    }
}

void VirtualController::unplug() {
    if (!plugged_) {
        return;
    }
    plugged_ = false;
    device_.unplug(controller_);
    showPlugState();
}

void VirtualController::plug() {
    if (plugged_) {
        return;
    }
    plugged_ = true;
    device_.plug(controller_);
    showPlugState();
    if (onPlugged) {
        onPlugged();
    }
}

void VirtualController::showPlugState() {
    plugState_->setText(plugged_ ? tr("Plugged in") : tr("Unplugged"));
    unplugButton_->setEnabled(plugged_);
    plugButton_->setEnabled(!plugged_);
}

}  // namespace levrix::gui
