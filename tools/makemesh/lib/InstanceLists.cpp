/*
 * Computes where houses and trees stand around one hamlet centre and writes them out, the houses
 * as a text list and the trees as a point shapefile. hamletHouses and forestTrees do the placing
 * without touching the disk, and writeHamlet and writeForest call them and format the result.
 * Heights come from the generated relief through groundAt, and the forest's randomness from a
 * generator with a fixed start, so the same count gives the same places.
 */
#include "tools/makemesh/lib/InstanceLists.h"

#include "tools/makedataset/lib/ReliefModel.h"

#include <gdal.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <fstream>
#include <iomanip>
#include <memory>
#include <mutex>

namespace meshmaker {

namespace {

double groundAt(double easting, double northing)
{
    return datasetmaker::reliefHeight({}, easting, northing);
}

// A fixed small generator, so that every run makes the same lists.
class Scatter {
public:
    double next() // in [0, 1)
    {
        // The product wraps at 64 bits, which is part of the generator. The top 53 bits are kept
        // because a double holds them exactly, so the quotient never rounds up to 1.
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return double(m_state >> 11) / double(1ull << 53);
    }

private:
    unsigned long long m_state = 0x5eedULL;
};

} // namespace

// The houses and the forest are both placed relative to this point, so moving it moves both.
Vector3d hamletCentre()
{
    return Vector3d(602000.0, 5207050.0, groundAt(602000.0, 5207050.0));
}

std::vector<PlacedModel> hamletHouses(unsigned count)
{
    // Houses on both sides of a lane along the valley (west to east), the
    // church at the lane's middle; each a little sunk into the ground so
    // that a sloping place leaves no gap under it.
    const Vector3d centre = hamletCentre();
    std::vector<PlacedModel> houses;
    for (unsigned i = 0; i < count; ++i) {
        PlacedModel house;
        if (i == 0) {
            house.mesh = "church.mesh";
            house.easting = centre.x;
            house.northing = centre.y + 28.0;
            house.rotation = 0.0f;
        } else {
            const unsigned k = i - 1;
            // Houses come in pairs, k even south of the lane and k odd north of it, 45 m from pair
            // to pair. The next but one line then opens a gap for the church: k = 3 gives -10.5
            // and ends at -30.5, k = 4 gives 14.5 and ends at 54.5.
            const double along = (double(k / 2) - 1.5) * 45.0 + (k % 2 ? 12.0 : -8.0);
            house.mesh = "chalet.mesh";
            house.easting = centre.x + along + (along >= -10.0 ? 40.0 : -20.0);
            house.northing = centre.y + (k % 2 ? 22.0 : -24.0) + 4.0 * std::sin(1.3 * k);
            house.rotation = float((k % 2 ? 0.1 : -0.15) + 0.05 * std::cos(2.0 * k));
        }
        house.height = groundAt(house.easting, house.northing) - 0.5;
        houses.push_back(house);
    }
    return houses;
}

bool writeHamlet(const std::string& path, unsigned count, std::string& error)
{
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    out << "# A hamlet on the generated relief (makemesh village): positions are\n"
           "# easting, northing, height in UTM zone 32 north; rotations in radians.\n"
           "3DS_MODELS_UTM_ZONE = 32\n"
           "3DS_MODELS_UTM_SOUTH = 0\n";
    // With fixed, setprecision counts decimals; without it, two digits of precision would turn an
    // easting into 6e+05.
    out << std::fixed;
    const std::vector<PlacedModel> houses = hamletHouses(count);
    for (std::size_t i = 0; i < houses.size(); ++i) {
        const PlacedModel& h = houses[i];
        out << "3DS_MODEL_" << i << " = " << h.mesh << "\n"
            << "3DS_MODEL_GROUP_" << i << " = hamlet\n"
            << "3DS_MODEL_NAME_" << i << " = " << h.mesh << "\n"
            << std::setprecision(2) << "3DS_MODEL_POSITION_" << i << " = (" << h.easting << ", " << h.northing << ", "
            << h.height << ")\n"
            << "3DS_MODEL_SCALE_" << i << " = 1.0 1.0 1.0\n"
            << std::setprecision(4) << "3DS_MODEL_ROTATION_" << i << " = " << h.rotation << "\n";
    }
    // Closing flushes the buffer, so a full disk shows in the stream's state before success is
    // returned.
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

std::vector<PlacedModel> forestTrees(unsigned count)
{
    // On the slope south of the hamlet, firs higher up, broadleaf trees
    // near the valley floor.
    const Vector3d centre = hamletCentre();
    Scatter scatter;
    std::vector<PlacedModel> trees;
    for (unsigned i = 0; i < count; ++i) {
        PlacedModel tree;
        // The strip is 1000 m wide and begins 150 m south of the centre, reaching to 550 m.
        tree.easting = centre.x - 500.0 + 1000.0 * scatter.next();
        tree.northing = centre.y - 150.0 - 400.0 * scatter.next();
        tree.height = groundAt(tree.easting, tree.northing);
        // More than 300 m south a tree is a fir and no third number is drawn; nearer, three in ten
        // are firs. Changing this test therefore shifts the positions of the trees that follow.
        tree.mesh = centre.y - tree.northing > 300.0 || scatter.next() < 0.3 ? "fir.mesh" : "broadleaf.mesh";
        trees.push_back(tree);
    }
    return trees;
}

bool writeForest(const std::string& path, const ForestOptions& options, std::string& error)
{
    // Registers the drivers once per process, even when several threads write forests.
    static std::once_flag registered;
    std::call_once(registered, [] { GDALAllRegister(); });
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    if (!driver) {
        error = "no shapefile driver";
        return false;
    }
    // Replace what is there.
    VSIStatBufL stat;
    if (VSIStatL(path.c_str(), &stat) == 0)
        driver->Delete(path.c_str());
    std::unique_ptr<GDALDataset> dataset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!dataset) {
        error = "cannot create " + path + ": " + CPLGetLastErrorMsg();
        return false;
    }
    OGRSpatialReference utm;
    utm.SetWellKnownGeogCS("WGS84");
    utm.SetUTM(32, TRUE);
    // Keeps x as easting or longitude and y as northing or latitude. Without it GDAL 3 may take
    // WGS84 as latitude first, and the transformed points would come out swapped.
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRSpatialReference geographic;
    geographic.SetWellKnownGeogCS("WGS84");
    geographic.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // Stays null for UTM output, which is how the loop below knows to leave positions alone.
    std::unique_ptr<OGRCoordinateTransformation> toGeographic;
    if (options.geographic) {
        toGeographic.reset(OGRCreateCoordinateTransformation(&utm, &geographic));
        if (!toGeographic) {
            error = "no transformation from UTM 32 north to WGS84";
            return false;
        }
    }
    OGRLayer* layer = dataset->CreateLayer("forest", options.geographic ? &geographic : &utm, wkbPoint25D, nullptr);
    if (!layer) {
        error = "cannot create the layer of " + path;
        return false;
    }
    OGRFieldDefn image("IMAGE", OFTString);
    image.SetWidth(64);
    OGRFieldDefn width("WIDTH", OFTReal), height("HEIGHT", OFTReal), variance("VARIANCE", OFTReal);
    // The fields must exist before the first feature is made, since features take their layout
    // from the layer's definition.
    for (OGRFieldDefn* field : { &image, &width, &height, &variance })
        if (layer->CreateField(field) != OGRERR_NONE) {
            error = std::string("cannot add the field ") + field->GetNameRef();
            return false;
        }
    for (const PlacedModel& tree : forestTrees(options.trees)) {
        double x = tree.easting, y = tree.northing, z = tree.height;
        // Transform overwrites x, y and z in place, so they are copies of the tree's values.
        if (toGeographic && !toGeographic->Transform(1, &x, &y, &z)) {
            error = "cannot transform a tree's position";
            return false;
        }
        OGRFeature feature(layer->GetLayerDefn());
        feature.SetField("IMAGE", tree.mesh.c_str());
        feature.SetField("WIDTH", options.width);
        feature.SetField("HEIGHT", options.height);
        feature.SetField("VARIANCE", options.variance);
        OGRPoint point(x, y, z);
        feature.SetGeometry(&point);
        if (layer->CreateFeature(&feature) != OGRERR_NONE) {
            error = "cannot write a tree into " + path;
            return false;
        }
    }
    // Destroying the dataset closes it and puts the remaining data on disk, so the files are
    // complete when the caller sees true.
    dataset.reset();
    return true;
}

} // namespace meshmaker
