// Where the app keeps its files. The app-support folder is the user's roaming
// application-data folder under the company and product names of the build
// (on Linux <XDG_DATA_HOME or ~/.local/share>/<company>/<product>); the
// preference store and the protected-storage fallback file live there.
#pragma once

#include <QString>

namespace platform {

class AppFolders
{
public:
    // The build's company and product names (LW_COMPANY_NAME, LW_PRODUCT_NAME).
    static QString companyName();
    static QString productName();

    // The user's documents folder.
    static QString documentsFolder();
    // The system's temporary folder.
    static QString temporaryFolder();
    // The app-support folder; not created.
    static QString appSupportFolder();
    // Creates the app-support folder (owner-only when this call creates it)
    // and returns its path; an empty text when it cannot be created.
    static QString ensureAppSupportFolder();
};

} // namespace platform
