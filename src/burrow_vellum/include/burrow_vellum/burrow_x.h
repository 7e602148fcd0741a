#pragma once

#include "burrow/burrow.h"

#include <QString>
#include <functional>

namespace burrow {

// Start-up of the box store inside the app.
class BurrowX
{
public:
    // Gives the folder that holds the box files.
    using FolderProvider = std::function<QString()>;

    // Roots the store in the user's documents folder itself (no sub-folder): the boxes live
    // there as appbox.burrow, transactions.burrow and so on. Throws BurrowError when the
    // platform has no documents folder.
    static void initVellum(BurrowInterface &store = Burrow());

    // Where initVellum looks; tests point it at a folder of their own. An empty provider
    // restores the platform's documents folder.
    static void setDocumentsFolderProvider(FolderProvider provider);
};

} // namespace burrow
