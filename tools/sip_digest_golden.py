#!/usr/bin/env python3
"""Computes the SIP digest answers pinned in platform/sip/tests/auth_test.cpp.

Independent of the C++ code: RFC 2617's formulas over Python's hashlib.
Run it and copy the printed responses into the test's table when a case is
added.
"""
import hashlib


def md5(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


def answer(user, realm, password, nonce, method, uri, algorithm="MD5", qop=None, nc=1,
           cnonce=None):
    ha1 = md5(f"{user}:{realm}:{password}")
    if algorithm == "MD5-SESS":
        ha1 = md5(f"{ha1}:{nonce}:{cnonce}")
    ha2 = md5(f"{method}:{uri}")
    if qop:
        return md5(f"{ha1}:{nonce}:{nc:08x}:{cnonce}:auth:{ha2}")
    return md5(f"{ha1}:{nonce}:{ha2}")


CASES = [
    ("RFC 2617 example", dict(user="Mufasa", realm="testrealm@host.com", password="Circle Of Life",
                              nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", method="GET",
                              uri="/dir/index.html", qop="auth", nc=1, cnonce="0a4f113b")),
    ("MD5 without qop", dict(user="alice", realm="kova.test", password="secret",
                             nonce="84a4cc6f3082121f32b42a2187831a9e", method="REGISTER",
                             uri="sip:kova.test")),
    ("MD5 with qop", dict(user="alice", realm="kova.test", password="secret",
                          nonce="84a4cc6f3082121f32b42a2187831a9e", method="INVITE",
                          uri="sip:bob@kova.test", qop="auth", nc=1, cnonce="0123456789abcdef")),
    ("MD5-sess without qop", dict(user="alice", realm="kova.test", password="secret",
                                  nonce="84a4cc6f3082121f32b42a2187831a9e", method="REGISTER",
                                  uri="sip:kova.test", algorithm="MD5-SESS",
                                  cnonce="00000000deadbeef")),
    ("MD5-sess with qop", dict(user="alice", realm="kova.test", password="secret",
                               nonce="84a4cc6f3082121f32b42a2187831a9e", method="REGISTER",
                               uri="sip:kova.test", algorithm="MD5-SESS", qop="auth", nc=2,
                               cnonce="00000000deadbeef")),
    ("quotes and backslash in the user name", dict(user='al"ice\\', realm='r"1',
                                                   password="пароль", nonce="n",
                                                   method="REGISTER", uri="sip:kova.test")),
]

for name, case in CASES:
    print(f"{name}: {answer(**case)}")
