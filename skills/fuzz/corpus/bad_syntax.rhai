let x = [1, 2;
#{a: }
"unterminated
