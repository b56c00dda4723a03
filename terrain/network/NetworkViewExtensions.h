#pragma once
// Installs the network client's services of the view (the map-server
// connection at start-up, keep-alive and usage statistics) into
// viewExtensions().

void installNetworkViewExtensions();
