/*
 * Shows the weather controls and copies what they hold into the FogSettings record passed to the
 * constructor. The constructor fills the controls from that record before it connects them, so
 * setting up sends no needsUpdate(). After that, each slot writes one value and announces it.
 * restoreState() moves the controls rather than the record, so a restore takes the same path as a
 * change by the user.
 */
#include "terrain/ui/FogOptionsWidget.h"

#include "terrain/base/EditableValueSlider.h"

#include <QComboBox>
#include <QVBoxLayout>

FogOptionsWidget::FogOptionsWidget(QWidget* parent, FogSettings* fog)
    : QGroupBox(QString::fromUtf8("Wetter"), parent)
    , m_fog(fog)
{
    setCheckable(true);
    setChecked(true);
    // Gives restoreState() a defined record to compare with when saveState() was never called.
    m_savedFog.init();
    m_effectBox = new QComboBox(this);
    m_effectBox->addItem(QString::fromUtf8("ideale Sicht"), 0);
    m_effectBox->addItem(QString::fromUtf8("Atmosphäre"), 1);
    m_effectBox->addItem(QString::fromUtf8("Nebel"), 2);
    m_effectBox->addItem(QString::fromUtf8("Sand"), 3);
    m_effectBox->setCurrentIndex(m_fog->effect);
    m_maxSightSlider = new EditableValueSlider(tr("maximale Sichtweite"), this);
    m_maxSightSlider->setValueMode(makeExponentialMode(10.0, 1.0, 0.0));
    m_maxSightSlider->setRange(10.0, 100000.0);
    m_maxSightSlider->setSingleStep(100.0);
    m_maxSightSlider->setTickIntervalToRange();
    // The cast drops the fraction: 1234.7 is passed on as 1234.
    m_maxSightSlider->setValue(double(static_cast<long long>(m_fog->maxSightDistance)));
    m_maxSightSlider->setSuffix(QStringLiteral(" m"));
    // The live record takes the visibility the box shows (a distance beyond
    // the range, or none set yet, would otherwise leave a fog without
    // density once an effect switches it on).
    if (m_fog->maxSightDistance != float(m_maxSightSlider->value()) || m_fog->density <= 0.0f)
        m_fog->setSightDistance(float(m_maxSightSlider->value()));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_effectBox);
    layout->addWidget(m_maxSightSlider);
    connect(this, &QGroupBox::toggled, this, &FogOptionsWidget::fogEnabled);
    connect(m_effectBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &FogOptionsWidget::fogEffectChanged);
    connect(m_maxSightSlider, &EditableValueSlider::valueChanged, this, &FogOptionsWidget::fogMaxSightChanged);
}

void FogOptionsWidget::saveState()
{
    m_savedFog = *m_fog;
}

void FogOptionsWidget::restoreState()
{
    if (m_savedFog.enabled != m_fog->enabled)
        setChecked(m_savedFog.enabled);
    if (m_savedFog.maxSightDistance != m_fog->maxSightDistance)
        m_maxSightSlider->setValue(m_savedFog.maxSightDistance);
    if (m_savedFog.effect != m_fog->effect) {
        // Going through index 0 first leaves the box on its first entry when no item carries the
        // saved effect. On the way from effect 2 back to 3 the slot therefore runs twice, with 0
        // and then with 3.
        m_effectBox->setCurrentIndex(0);
        const int index = m_effectBox->findData(m_savedFog.effect);
        if (index >= 0)
            m_effectBox->setCurrentIndex(index);
    }
}

void FogOptionsWidget::fogEnabled(bool enabled)
{
    m_fog->enabled = enabled;
    Q_EMIT needsUpdate();
}

void FogOptionsWidget::fogEffectChanged(int index)
{
    // The row index serves as the effect number, which holds only while the items stay in the
    // order of their data values 0 to 3.
    m_fog->setEffect(index);
    Q_EMIT needsUpdate();
}

void FogOptionsWidget::fogMaxSightChanged()
{
    m_fog->setSightDistance(float(m_maxSightSlider->value()));
    Q_EMIT needsUpdate();
}
