#pragma once
// The tooltip of the vector objects in the 3-D view: after the pointer
// rested for TOOLTIP_DELAY milliseconds (300 without the key) the shape
// widget picks at its last pointer position and shows the text of the
// object there (relativeToolTipToShow). The delay is single-shot: the next
// tooltip needs the next restart, which the widget gives when the pointer
// moved. While suspended (colour picking shows its own tooltips) the timer
// is stopped and never fires.
//
// The texts come from the process-wide registry of tooltip providers: of
// the providers that accept an object with a priority above 0, the one
// later in the registry's order gives the text.
//
//   shp::SHPTooltipRegistry::addProvider(&myProvider);
//   std::wstring text = shp::SHPTooltipRegistry::tooltipText(object, part);
//
// GUI thread only.

#include "foundation/Vector.h"

#include <QObject>
#include <QPoint>
#include <QString>

#include <set>
#include <string>

class QTimer;

namespace shp {

class SHPObject;
class SHPWidget;

class SHPTooltipProvider {
public:
    virtual ~SHPTooltipProvider() = default;
    // Sets handled when the provider has a text for the object's part, and
    // then its priority (0 contributes nothing) and the text.
    virtual void provideTooltip(SHPObject* object, int part, bool& handled, unsigned& priority, std::wstring& text) = 0;
};

class SHPTooltipRegistry {
public:
    // Providers are not owned; one that goes away removes itself first.
    static void addProvider(SHPTooltipProvider* provider);
    static void removeProvider(SHPTooltipProvider* provider);
    static bool hasProvider(SHPTooltipProvider* provider);
    // The text of the last provider in order that accepts with a priority
    // above 0; empty when none does.
    static std::wstring tooltipText(SHPObject* object, int part);

private:
    static std::set<SHPTooltipProvider*>& providers();
};

class SHPToolTip : public QObject {
    Q_OBJECT
public:
    // The delay starts at once unless suspended.
    SHPToolTip(SHPWidget* owner, bool suspended);
    ~SHPToolTip() override;

    void setSuspended(bool suspended);
    bool isSuspended() const { return m_suspended; }
    // Starts the delay again (nothing while suspended).
    void restart();
    // Makes the owner show the current text.
    void show();

    int delay() const { return m_delay; }
    QTimer* timer() const { return m_timer; }
    const QString& text() const { return m_text; }
    void setText(const QString& text) { m_text = text; }
    void clear() { m_text.clear(); }
    QPoint position() const { return m_position; }

public Q_SLOTS:
    // The delay ran out: pick at the owner's last pointer position and show.
    void updateToolTip();

private:
    void arm();
    void disarm();

    bool m_suspended;
    QString m_text;
    QPoint m_position;
    Vector4f m_colour;
    unsigned m_fontSize = 0;
    SHPWidget* m_owner;
    QTimer* m_timer;
    int m_delay;
};

} // namespace shp
