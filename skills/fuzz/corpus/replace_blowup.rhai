let s = "abcdefgh";
loop { s.replace("", s); }
