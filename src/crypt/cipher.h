// The reader's and the pipe's handle on decryption: a key made from a
// password and an archive's salt, and whole 16-byte blocks decrypted with it.
#pragma once
#include <stdint.h>

class AesDecryptor;

// A key for `password` and the 8-byte `salt`, or null when none can be made.
AesDecryptor* SetUpHeaderKey(const char* password, const uint8_t* salt, bool version36);
// `length` is a multiple of 16; a null key leaves the data as it is.
void DecryptBlocks(AesDecryptor* key, uint8_t* data, uint32_t length);
