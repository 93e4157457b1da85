#include "Interfaces/PluginIntf.h"
#include "App/Window.h"
