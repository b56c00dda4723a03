#pragma once
// A GPX file as an OGR data source: one layer (OGR_GPX_Layer), read when
// opened, written when a created source is closed.

#include <gdal_priv.h>

#include <string>

class HeightQuery;
class OGR_GPX_Layer;

class OGR_GPX_Datasource : public GDALDataset {
public:
    explicit OGR_GPX_Datasource(HeightQuery* heights);
    ~OGR_GPX_Datasource() override;

    // Reads the file into a new layer; false, and no layer, when it cannot
    // (the reason in error).
    bool open(const std::string& fileName, std::string* error);
    // A new, empty layer that writes the file when synchronised.
    void create(const std::string& fileName);

    const char* GetName() const { return m_name.c_str(); }
    int GetLayerCount() override { return m_layer ? 1 : 0; }
    OGRLayer* GetLayer(int index) override;
    OGRLayer* GetLayerByName(const char* name) override;
    int TestCapability(const char*) override { return FALSE; }

private:
    std::string m_name;
    OGR_GPX_Layer* m_layer = nullptr;
    HeightQuery* m_heights;
};
