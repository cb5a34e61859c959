#!/usr/bin/python3
"""DES-CBC by python3-cryptography, the outside check of the lobby's channel cipher.

Usage: des_cbc.py KEY_HEX DATA_HEX [IV_HEX]; prints the ciphertext in hex. DATA is a whole number
of 8-byte blocks, enciphered as one chain from IV (all zero when not given).
"""
import sys
import warnings

try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
except ImportError:
    from cryptography.hazmat.primitives.ciphers.algorithms import TripleDES
from cryptography.hazmat.primitives.ciphers import Cipher, modes

key = bytes.fromhex(sys.argv[1])
data = bytes.fromhex(sys.argv[2])
iv = bytes.fromhex(sys.argv[3]) if len(sys.argv) > 3 else bytes(8)
with warnings.catch_warnings():
    # TripleDES under one 8-byte key is single DES; the library warns that it is old.
    warnings.simplefilter("ignore")
    encryptor = Cipher(TripleDES(key), modes.CBC(iv)).encryptor()
print((encryptor.update(data) + encryptor.finalize()).hex())
