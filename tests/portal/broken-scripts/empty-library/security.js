// Evaluates to a library without getKeyPair or encryptedString.
function newRSAUtil() {
    return {};
}

newRSAUtil();
