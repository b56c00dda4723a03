/*
 * Tests the OpenGL driver and the machine's memory and, when something is lacking, shows a dialog
 * with the results and a report that can be saved. checkRequirements() first runs the selected
 * tests without any widgets; after a failure it runs them again through addCheck(), which fills
 * the table and m_report together. The information boxes also write to m_report while they are
 * built, so the order of the calls is the order of the report. A GL context must be current, since
 * the driver is asked directly. glew.h comes first because it has to precede any header that
 * brings in gl.h.
 */
#include <GL/glew.h>

#include "terrain/widget/RequirementsWidget.h"

#include "config/INIFile.h"
#include "engine/dataset/SystemMemoryStatus.h"
#include "engine/gl/GLExtensionQuery.h"
#include "terrain/widget/WidgetKeys.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSysInfo>
#include <QTableWidget>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>

namespace {

// Gives the free functions here the class name as translation context. The disambiguation tells
// apart equal source texts with different meanings.
QString tr(const char* text, const char* disambiguation = nullptr)
{
    return QCoreApplication::translate("RequirementsWidget", text, disambiguation);
}

// A line edit rather than a label, so that the text can be selected and copied and a long one
// scrolled. It is made without a parent; the layout it is added to gives it one.
QLineEdit* createReadOnlyField(const QString& text)
{
    auto* field = new QLineEdit(text);
    field->setReadOnly(true);
    return field;
}

QString glString(GLenum name)
{
    // Null comes back without a current context, and for GL_EXTENSIONS in a core profile; the
    // field and the report then show an empty value.
    const GLubyte* text = glGetString(name);
    return text ? QString::fromLatin1(reinterpret_cast<const char*>(text)) : QString();
}

QString createExplanation()
{
    return tr("Ein oder mehrere Funktionalitätsüberprüfungen konnten nicht erfolgreich beendet werden. Benutzen "
              "Sie den Knopf 'Fehlerbericht speichern' um die hier angezeigten Informationen zwecks Weiterleitung "
              "an den Kundendienst zu speichern. Sie können auch auf die entsprechenden Knöpfe neben den "
              "problematischen Funktionalitäten klicken, um einen Lösungsvorschlag zu bekommen.");
}

bool vertexProgramsPass()
{
    // The configuration key can only force a failure; it cannot make a missing extension pass.
    return glHasExtension("GL_ARB_vertex_program") && !INIFile::instance().getBoolOr(keys::forceFailureVertexPrograms);
}

bool textureCompressionPasses()
{
    // Both are needed: the first extension brings the calls for compressed textures, the second
    // the S3TC formats themselves.
    return glHasExtension("GL_ARB_texture_compression") && glHasExtension("GL_EXT_texture_compression_s3tc")
        && !INIFile::instance().getBoolOr(keys::forceFailureTextureCompression);
}

bool physicalMemoryPasses()
{
    return SystemMemoryStatus::instance()->hasRequiredMemory();
}

bool multitexturingPasses()
{
    return glHasExtension("GL_ARB_multitexture");
}

// The selected tests without their table: true when each passed and no
// failure is forced.
bool everyTestPasses(int testMask)
{
    // A test whose bit is not set is neither run nor counted. The selection here must match the
    // one in checkRequirements(), or a failure found by one would be unknown to the other.
    if ((testMask & RequirementsWidget::VertexPrograms) && !vertexProgramsPass())
        return false;
    if ((testMask & RequirementsWidget::TextureCompression) && !textureCompressionPasses())
        return false;
    if ((testMask & RequirementsWidget::PhysicalMemory) && !physicalMemoryPasses())
        return false;
    if ((testMask & RequirementsWidget::Multitexturing) && !multitexturingPasses())
        return false;
    // Does not depend on the mask: even with a mask of 0 this key makes the result false.
    return !INIFile::instance().getBoolOr(keys::forceFailureFake);
}

} // namespace

RequirementsWidget::RequirementsWidget()
    : m_layout(new QGridLayout(this))
    , m_table(new QTableWidget(0, 2))
{
    m_table->setHorizontalHeaderLabels({ tr("Funktionalität"), tr("Status") });
    m_table->setColumnWidth(0, 512);
    m_layout->addWidget(m_table, 0, 0);
}

bool RequirementsWidget::checkRequirements(QWidget* parent, int testMask)
{
    // A machine that passes sees no dialog: the tests run alone, and the
    // dialog with its table is made only to show a failure.
    if (everyTestPasses(testMask))
        return true;

    // The dialog lives on the stack and owns what its layout holds, so the table, the boxes and
    // the report go when this function returns.
    QDialog dialog(parent);
    dialog.setWindowTitle(tr("Funktionalitätsprüfung"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* requirements = new RequirementsWidget;
    // The boxes are built before the tests run, which puts the system and driver data at the head
    // of the report.
    layout->addWidget(requirements->createSystemInformationBox());
    layout->addWidget(requirements->createOpenGLInformationBox());
    layout->addWidget(requirements);

    // Every selected test runs and shows its row, also after a failure.
    bool passed = true;
    // The check stands to the left of && on purpose: the other way round, short-circuit evaluation
    // would skip the remaining checks after the first failure.
    if (testMask & VertexPrograms)
        passed = requirements->checkVertexPrograms() && passed;
    if (testMask & TextureCompression)
        passed = requirements->checkTextureCompression() && passed;
    if (testMask & PhysicalMemory)
        passed = requirements->checkPhysicalMemory() && passed;
    if (testMask & Multitexturing)
        passed = requirements->checkMultitexturing() && passed;
    if (INIFile::instance().getBoolOr(keys::forceFailureFake)) {
        requirements->addCheck(QStringLiteral("Generating Warp field"), false,
            QStringLiteral("Requires Warp Technology Level I"));
        passed = false;
    }
    // The tests have now run a second time. Should the one that failed before pass now, no dialog
    // is shown and the requirements count as met.
    if (passed)
        return true;

    auto* explanation = new QTextEdit;
    explanation->setReadOnly(true);
    explanation->setPlainText(createExplanation());
    auto* save = new QPushButton(tr("Fehlerbericht speichern"));
    QObject::connect(save, &QPushButton::clicked, requirements, &RequirementsWidget::saveErrorReport);
    auto* quit = new QPushButton(tr("Programm beenden"));
    // The button only closes the dialog. The result is false however the dialog is closed, and
    // ending the program is left to the caller.
    QObject::connect(quit, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(explanation);
    layout->addWidget(save);
    layout->addWidget(quit);
    dialog.exec();
    return false;
}

// Adds one test to the report and to the table. A passed test gets a plain label as its status, a
// failed one a button that opens the help text; helpText is not used for a passed test.
void RequirementsWidget::addCheck(const QString& name, bool passed, const QString& helpText)
{
    auto* nameLabel = new QLabel(name);
    nameLabel->setWordWrap(true);
    m_report << "Tested: " << name.toLocal8Bit().toStdString() << "\n"
             << "Result: " << (passed ? 1 : 0) << "\n\n";
    QWidget* status = nullptr;
    if (passed) {
        auto* ok = new QLabel(tr("OK", "requirements check passed"));
        ok->setAlignment(Qt::AlignCenter);
        ok->setWordWrap(true);
        status = ok;
    } else {
        auto* failed = new QPushButton(tr("FEHLER", "requirements check failed"));
        // A child of this widget, not of the click: the same box is opened again at each press and
        // goes with the widget.
        auto* box = new QMessageBox(QMessageBox::Information, tr("Information", "requirements check information"),
            helpText, QMessageBox::Ok, this);
        connect(failed, &QPushButton::clicked, box, &QMessageBox::exec);
        status = failed;
    }
    // The table must grow before the cells are filled, since a row outside it takes no widget. For
    // the first test m_rowCount is 0: the table gets one row, row 0 is filled, and the count
    // becomes 1. The table takes over both cell widgets.
    m_table->setRowCount(m_rowCount + 1);
    m_table->setCellWidget(m_rowCount, 0, nameLabel);
    m_table->setCellWidget(m_rowCount, 1, status);
    ++m_rowCount;
}

bool RequirementsWidget::checkVertexPrograms()
{
    const bool passed = vertexProgramsPass();
    addCheck(tr("Vertexprogramme"), passed,
        tr("Vertexprogramme sind auch auf mehrere Jahre alten Grafikkarten weit verbreitet. Die Installation "
           "aktueller Grafikkartentreiber löst dieses Problem meist."));
    return passed;
}

bool RequirementsWidget::checkTextureCompression()
{
    const bool passed = textureCompressionPasses();
    addCheck(tr("Texturkompression"), passed,
        tr("Die benötigte Texturkompression ist auch auf mehrere Jahre alten Grafikkarten weit verbreitet. Die "
           "Installation aktueller Grafikkartentreiber löst dieses Problem meist."));
    return passed;
}

bool RequirementsWidget::checkPhysicalMemory()
{
    const bool passed = physicalMemoryPasses();
    addCheck(tr("Physikalischer Speicher"), passed,
        tr("Dieses Programm braucht braucht mehr physischen Speicher als zur Verfügung steht."));
    return passed;
}

bool RequirementsWidget::checkMultitexturing()
{
    const bool passed = multitexturingPasses();
    addCheck(tr("Multitexturierung"), passed,
        tr("Die Multitexturierung ist auch auf mehrere Jahre alten Grafikkarten weit verbreitet. Die Installation "
           "aktueller Grafikkartentreiber löst dieses Problem meist."));
    return passed;
}

QWidget* RequirementsWidget::createSystemInformationBox()
{
    auto* box = new QGroupBox(tr("System Informationen"));
    auto* grid = new QGridLayout(box);
    const QString system = QSysInfo::prettyProductName();
    const QString kernel = QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion();
    const QString architecture = QSysInfo::currentCpuArchitecture();
    // Counts logical processors, so a CPU with four cores and two threads each normally shows 8.
    const int cores = QThread::idealThreadCount();
    grid->addWidget(new QLabel(tr("Betriebssystem:")), 0, 0);
    // Spans three columns because the third row places two pairs of label and field side by side.
    grid->addWidget(createReadOnlyField(system), 0, 1, 1, 3);
    grid->addWidget(new QLabel(tr("Kernel:")), 1, 0);
    grid->addWidget(createReadOnlyField(kernel), 1, 1, 1, 3);
    grid->addWidget(new QLabel(tr("Prozessorarchitektur:")), 2, 0);
    grid->addWidget(createReadOnlyField(architecture), 2, 1);
    grid->addWidget(new QLabel(tr("Kerne:")), 2, 2);
    grid->addWidget(createReadOnlyField(QString::number(cores)), 2, 3);
    // Written from the same values as the fields above, so the saved report agrees with what the
    // dialog shows.
    m_report << "SystemInfo:\n"
             << "===========\n"
             << "OS: " << system.toStdString() << "\n"
             << "Build: " << kernel.toStdString() << "\n"
             << "CPU architecture: " << architecture.toStdString() << "\n"
             << "CPU cores: " << cores << "\n"
             << "\n";
    return box;
}

QWidget* RequirementsWidget::createOpenGLInformationBox()
{
    auto* box = new QGroupBox(tr("OpenGL Treiber Informationen"));
    auto* grid = new QGridLayout(box);
    // Each row has two names: the label is translated for the dialog, while the report name is
    // written as it stands, so the report reads the same in every language.
    const struct {
        const char* label;
        const char* reportName;
        GLenum name;
    } rows[] = {
        { "Hersteller: ", "vendor = ", GL_VENDOR },
        { "Version: ", "version = ", GL_VERSION },
        { "Renderer: ", "renderer = ", GL_RENDERER },
        { "Extensions: ", "extensions = ", GL_EXTENSIONS },
    };
    m_report << "OpenGL Information:\n"
             << "===================\n";
    int row = 0;
    for (const auto& entry : rows) {
        const QString value = glString(entry.name);
        grid->addWidget(new QLabel(tr(entry.label)), row, 0);
        grid->addWidget(createReadOnlyField(value), row, 1);
        m_report << entry.reportName << value.toStdString() << "\n";
        ++row;
    }
    m_report << "\n";
    return box;
}

void RequirementsWidget::saveErrorReport()
{
    const QString name = QFileDialog::getSaveFileName(
        this, tr("Fehlerbericht speichern"), QStringLiteral("error.report"), tr("Fehlerberichte (*.report)"));
    // An empty name means that the file dialog was cancelled.
    if (name.isEmpty())
        return;
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // str() copies the text and leaves the stream as it is, so the report can be saved more than
    // once. The file is not opened in text mode, so line ends stay single newlines on every
    // platform.
    file.write(QByteArray::fromStdString(m_report.str()));
}

void RequirementsWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The first column takes what the row header and the status column leave, less 2 pixels: a
    // table 800 wide with a header of 20 and a status column of 100 gives 678. This replaces the
    // fixed width set in the constructor.
    m_table->setColumnWidth(
        0, m_table->width() - m_table->verticalHeader()->width() - m_table->columnWidth(1) - 2);
}
