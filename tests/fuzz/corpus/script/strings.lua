return fz:strings('a', 'b', 'a', 'c'), fz:table(), require('fuzzclass'), require('nothing'), require('../x')
