// Fuzz target: the on-screen panel's button and slider descriptions, which
// arrive with the configuration (a map server may send it). Every line of
// the input is read as a button and as a slider; a made button gets its
// region as the panel would give it. What is made must lie within the
// bounds the reader promises.

#include "foundation/Log.h"
#include "terrain/navigation/PushButtonDescription.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/navigation/qtPushButtonController.h"

#include <QRegion>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        logging::setLevels(0);
        return true;
    }();
    (void)quiet;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const auto& actions = QtCamController::actionNames();
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        pushbuttons::ButtonDescription button;
        pushbuttons::Refusal refusal;
        if (pushbuttons::parseButton(line, actions, button, refusal)) {
            if (button.id < -1 || button.id > pushbuttons::kMaxButtonId || (button.id < 0 && button.actionText.empty()))
                std::abort();
            if (button.width < 0 || button.height < 0 || button.width > 2 * pushbuttons::kMaxCoordinate
                || button.height > 2 * pushbuttons::kMaxCoordinate)
                std::abort();
            const QRegion region = qtPushButtonController::buttonRegion(button);
            const QRect bounds = region.boundingRect();
            if (!region.isEmpty() && (bounds.right() > 2 * pushbuttons::kMaxCoordinate || bounds.left() < -pushbuttons::kMaxCoordinate))
                std::abort();
        }
        pushbuttons::SliderDescription slider;
        if (pushbuttons::parseSlider(line, slider, refusal)) {
            if (slider.axis < 0 || slider.axis >= pushbuttons::kRecordAxes || slider.width <= 0 || slider.height <= 0)
                std::abort();
        }
    }
    return 0;
}
