import Coinvale

// Placeholder until the dialog is built.
FadeDialog {
    objectName: "overviewSettingsDialog"
}
