/*
 * Keeps the set of ports this one feeds and passes its data to them through transferTo, which a
 * subclass supplies; the type is checked when a port is connected, so sendToConnected does not
 * check it again, and the ports are borrowed, not deleted here.
 */
#include "terrain/widget/tools/DataPort.h"

#include <stdexcept>
#include <vector>

namespace data {

DataPort::DataPort() = default;

DataPort::~DataPort() = default;

void DataPort::connect(DataPort* port)
{
    if (!port)
        return;
    if (!compatibleTypes().count(port->type()))
        throw std::runtime_error("ERROR in DataPort::connect(): incompatible data port type!");
    m_connectedPorts.insert(port);
}

void DataPort::disconnectAll()
{
    m_connectedPorts.clear();
}

void DataPort::disconnect(DataPort* port)
{
    if (port)
        m_connectedPorts.erase(port);
}

void DataPort::sendToConnected()
{
    // A transfer may connect or disconnect ports: walk a copy.
    const std::vector<DataPort*> ports(m_connectedPorts.begin(), m_connectedPorts.end());
    // An exception from one transfer leaves the remaining ports unserved.
    for (DataPort* port : ports)
        transferTo(port);
}

void DataPort::sendData(DataPort* port)
{
    if (!port)
        return;
    if (!compatibleTypes().count(port->type()))
        throw std::runtime_error("ERROR in DataPort::sendData(): incompatible data port type!");
    transferTo(port);
}

} // namespace data
