/*
 * Keeps the process-wide set of tooltip providers and runs the single-shot timer behind the view's
 * tooltips. When the timer fires, updateToolTip has the owner pick, and the result goes back to
 * the owner for display through show. Arming and disarming connect and disconnect the timeout as
 * well as starting and stopping the timer.
 */
#include "shapelib/SHPToolTip.h"

#include "shapelib/SHPWidget.h"
#include "shapelib/ShapeKeys.h"

#include <QTimer>

namespace shp {

std::set<SHPTooltipProvider*>& SHPTooltipRegistry::providers()
{
    static std::set<SHPTooltipProvider*> all;
    return all;
}

void SHPTooltipRegistry::addProvider(SHPTooltipProvider* provider)
{
    if (provider)
        providers().insert(provider);
}

void SHPTooltipRegistry::removeProvider(SHPTooltipProvider* provider)
{
    providers().erase(provider);
}

bool SHPTooltipRegistry::hasProvider(SHPTooltipProvider* provider)
{
    return providers().count(provider) != 0;
}

std::wstring SHPTooltipRegistry::tooltipText(SHPObject* object, int part)
{
    std::wstring result;
    // A copy: a provider may add or remove providers while it is asked.
    const std::set<SHPTooltipProvider*> current = providers();
    for (SHPTooltipProvider* provider : current) {
        // An earlier provider in this loop may have removed this one, which may no longer exist.
        if (!providers().count(provider))
            continue;
        bool handled = false;
        unsigned priority = 0;
        std::wstring text;
        provider->provideTooltip(object, part, handled, priority, text);
        // Later answers overwrite earlier ones; the set orders providers by address, not by
        // registration.
        if (handled && priority > 0)
            result = text;
    }
    return result;
}

SHPToolTip::SHPToolTip(SHPWidget* owner, bool suspended)
    : m_suspended(suspended)
    , m_owner(owner)
    , m_timer(new QTimer(this))
    , m_delay(keys::tooltipDelay.get())
{
    m_timer->setSingleShot(true);
    if (!m_suspended)
        arm();
}

SHPToolTip::~SHPToolTip()
{
    disarm();
}

void SHPToolTip::arm()
{
    // The unique connection keeps a repeated setSuspended(false) from picking twice per timeout.
    connect(m_timer, &QTimer::timeout, this, &SHPToolTip::updateToolTip, Qt::UniqueConnection);
    m_timer->setSingleShot(true);
    m_timer->start(m_delay);
}

void SHPToolTip::disarm()
{
    disconnect(m_timer, &QTimer::timeout, this, &SHPToolTip::updateToolTip);
    m_timer->stop();
}

void SHPToolTip::setSuspended(bool suspended)
{
    m_suspended = suspended;
    if (suspended)
        disarm();
    else
        arm();
}

void SHPToolTip::restart()
{
    if (m_suspended)
        return;
    m_timer->setSingleShot(true);
    m_timer->start(m_delay);
}

void SHPToolTip::show()
{
    if (m_owner)
        m_owner->showToolTipText(m_position, m_text, m_colour, m_fontSize);
}

void SHPToolTip::updateToolTip()
{
    if (!m_owner || m_suspended)
        return;
    // With no object there the text comes back empty, and showing it replaces the previous
    // tooltip.
    if (m_owner->pickAtLastPointer(m_text, m_position, m_colour, m_fontSize))
        show();
}

} // namespace shp
