#include <QXCoreUI/QXURLHandler.h>
