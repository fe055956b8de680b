// Until the cipher lands no key can be made, so encrypted headers read as
// damaged, exactly as with a wrong password.
#include "crypt/cipher.h"

AesDecryptor* SetUpHeaderKey(const char*, const uint8_t*, bool) { return nullptr; }
void DecryptBlocks(AesDecryptor*, uint8_t*, uint32_t) {}
