/*
 * Owns at most one layer, which open fills from a file and create leaves empty for writing; either
 * call first deletes the layer held before, which writes that layer's file if it was a created
 * one.
 */
#include "shapelib/OGR_GPX_Datasource.h"

#include "shapelib/OGR_GPX_Layer.h"

OGR_GPX_Datasource::OGR_GPX_Datasource(HeightQuery* heights)
    : m_heights(heights)
{
}

OGR_GPX_Datasource::~OGR_GPX_Datasource()
{
    delete m_layer; // a created layer writes its file here
}

bool OGR_GPX_Datasource::open(const std::string& fileName, std::string* error)
{
    delete m_layer;
    m_name = fileName;
    SetDescription(fileName.c_str());
    m_layer = new OGR_GPX_Layer(fileName, false, m_heights);
    if (!m_layer->readFile(error)) {
        // The pointer must be cleared as well, or GetLayerCount would report a layer and the
        // destructor would delete it twice.
        delete m_layer;
        m_layer = nullptr;
        return false;
    }
    return true;
}

void OGR_GPX_Datasource::create(const std::string& fileName)
{
    delete m_layer;
    m_name = fileName;
    SetDescription(fileName.c_str());
    m_layer = new OGR_GPX_Layer(fileName, true, m_heights);
}

OGRLayer* OGR_GPX_Datasource::GetLayer(int index)
{
    return index == 0 ? m_layer : nullptr;
}

OGRLayer* OGR_GPX_Datasource::GetLayerByName(const char* name)
{
    return m_layer && name && EQUAL(name, m_layer->GetName()) ? m_layer : nullptr;
}
