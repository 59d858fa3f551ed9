let s = "  Привет, Мир  ";
s.trim();
let parts = s.split(", ");
let up = s.to_upper() + s.to_lower() + s.sub_string(1, 3) + s.index_of("Мир");
s.replace("и", "ии");
#{parts: parts, up: up, len: s.len(), starts: s.starts_with("П"), json: parse_json("{\"a\":[1,2.5,null]}")}
