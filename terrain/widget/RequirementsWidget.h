#pragma once
// The check, before the first frame, that this machine can run the program:
// vertex programs, compressed textures, enough physical memory and
// multitexturing. checkRequirements runs the selected tests; only when one
// failed does it make the dialog, which shows every selected test in a
// table, and the user can then save a report for customer support and must
// end the program.
//
//   if (!RequirementsWidget::checkRequirements(engineWidget, 15))
//       throw TerrainException("requirements not met", true);
//
// Test bits: 1 vertex programs, 2 texture compression, 4 physical memory,
// 8 multitexturing. FORCE_FAILURE_VERTEX_PROGRAMS and
// FORCE_FAILURE_TEXTURE_COMPRESSION make their test fail,
// FORCE_FAILURE_FAKE adds a failing row; REQUIRE_MIN_MEMORY_MB (0) is the
// memory asked for.
//
// GUI thread only, with the engine widget's GL context current (the tests
// and the driver information read it).

#include <QWidget>

#include <sstream>
#include <string>

class QGridLayout;
class QTableWidget;

class RequirementsWidget : public QWidget {
    Q_OBJECT
public:
    enum Test { VertexPrograms = 1, TextureCompression = 2, PhysicalMemory = 4, Multitexturing = 8 };

    // True when every selected test passed (and no failure is forced);
    // otherwise shows the modal dialog and returns false however it closes.
    static bool checkRequirements(QWidget* parent, int testMask);

    RequirementsWidget();

    // One table row (the name and "OK", or a "FEHLER" button that shows the
    // help text) and its lines of the report.
    void addCheck(const QString& name, bool passed, const QString& helpText);
    bool checkVertexPrograms();
    bool checkTextureCompression();
    bool checkPhysicalMemory();
    bool checkMultitexturing();

    // The system and driver information boxes; each writes its block of
    // the report.
    QWidget* createSystemInformationBox();
    QWidget* createOpenGLInformationBox();

    std::string report() const { return m_report.str(); }
    QTableWidget* table() const { return m_table; }
    int rowCount() const { return m_rowCount; }

public Q_SLOTS:
    // Asks for a file and writes the report into it.
    void saveErrorReport();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QGridLayout* m_layout = nullptr;
    QTableWidget* m_table = nullptr;
    int m_rowCount = 0;
    std::ostringstream m_report;
};
