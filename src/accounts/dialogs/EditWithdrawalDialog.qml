import QtQuick
import Coinvale.Kit
import Coinvale.Accounts

// "Edit Withdrawal": the withdraw dialog's frame with the amount and the
// note filled in, no balance line and a tonal "Save".
WithdrawDialog {
    objectName: "editWithdrawalDialog"
    cornerRadius: 28
    title: "Edit Withdrawal"
    showBalance: false
    amountLabel: "Amount"
    confirmText: "Save"
    tonalConfirm: true
}
