#pragma once

#include <QXCore/QXApplicationStateProvider.h>

// The application's state as support reports show it.
class QXTavroApplicationStateProvider : public QXBasicApplicationStateProvider {};
