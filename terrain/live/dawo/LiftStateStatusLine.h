#pragma once
// The line of the layer panel, below the tree, that tells the user which
// request for lift and slope states came to nothing: one sentence per
// failed request, in the program's language, naming the service's address
// as the other service panels do:
//
//   auto* line = new dawo::LiftStateStatusLine(panel);
//   line->addFailure({ ServiceFailure::TimedOut, "https://host/dawo/nordtal/ski.xml", 60 });
//   // "Lift- und Pistenstatus: Der Dienst https://host/dawo/nordtal/ski.xml hat
//   //  nicht innerhalb von 60 s geantwortet. Die bisherigen Ergebnisse bleiben."
//
// Hidden while nothing failed; its tooltip repeats the text. A change of
// the program's language tells the same failures again in the new one.
//
// GUI thread only.

#include "terrain/live/dawo/FacilityState.h"

#include <QLabel>

#include <vector>

namespace dawo {

class LiftStateStatusLine : public QLabel {
public:
    explicit LiftStateStatusLine(QWidget* parent = nullptr);

    // Adds the failure's sentence and shows the line.
    void addFailure(const FacilityFailure& failure);
    const std::vector<FacilityFailure>& failures() const { return m_failures; }

    // The sentence of one failure in the program's language.
    static QString sentence(const FacilityFailure& failure);

protected:
    void changeEvent(QEvent* event) override;

private:
    void tell();

    std::vector<FacilityFailure> m_failures;
};

} // namespace dawo
