// Fuzz target: the customer point-of-interest service's answers and cached
// records. The input is read as an answer of records (and, the same bytes,
// as a cached record); the records become objects of the two customer
// layers, table-of-contents entries and search hits. Whatever it holds,
// the reading ends, and every object made stands on finite coordinates
// within WGS 84.

#include "fuzz/FuzzSupport.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "terrain/search/customer/CustomerPoiDataInterface.h"
#include "terrain/search/customer/SHPCustomerFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

const fuzzsupport::Check fuzzCheck("customer_answer");

void checkLayer(const customerpoi::SHPCustomerFile& layer)
{
    for (const auto& [id, object] : layer.idMap()) {
        shp::SHPObjectGeometryPort* geometry = object->dataPort()->getGeometryPort();
        fuzzCheck(geometry != nullptr, "an object without geometry");
        for (int i = 0; geometry && i < geometry->getNumPoints(); ++i) {
            Vector3d g;
            geometry->getGeodeticPoint(g, i);
            fuzzCheck(std::isfinite(g.x) && std::isfinite(g.y) && std::isfinite(g.z), "a point that is no number");
            fuzzCheck(std::fabs(g.x) <= 90.0 && std::fabs(g.y) <= 180.0, "a point off the globe");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_customer_answer";
    static char* argv[] = { name, nullptr };
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    static QTemporaryDir home;
    static bool prepared = [] {
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        return true;
    }();
    (void)app;
    (void)prepared;
    CustomerPoiDataInterface* service = CustomerPoiDataInterface::createInstance(nullptr, nullptr);
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    {
        QBuffer answer(&bytes);
        service->processInfos(answer);
    }
    {
        QBuffer answer(&bytes);
        service->processToc(answer, "DE");
    }
    {
        QBuffer answer(&bytes);
        service->processSearchResult(answer);
    }
    checkLayer(*service->pointLayer());
    checkLayer(*service->lineLayer());
    CustomerPoiDataInterface::destroyInstance();
    return 0;
}
