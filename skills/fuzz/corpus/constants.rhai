let h = hits;
h.push(1);
let x = hits[0].domain + subject + sample();
hits[0].id = 5;
