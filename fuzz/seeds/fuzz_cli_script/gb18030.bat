rec жпнд ╫е╠╬
help rec
