"""Independent judgement of byte strings by Python's strict UTF-8 decoder.

Reads one hexadecimal byte string per line from the file named on the command line and
prints, for each, three fields separated by spaces:
  1 or 0        whether the bytes are valid UTF-8
  hex           the bytes themselves when valid, else their ISO-8859-1 reading as UTF-8
  lengths       for every position, the length of the one valid sequence starting there
                or 0, comma-separated ("-" for the empty string)
"""
import sys


def sequence_length(data, position):
    for n in range(1, 5):
        piece = data[position:position + n]
        if len(piece) < n:
            return 0
        try:
            if len(piece.decode("utf-8", "strict")) == 1:
                return n
        except UnicodeDecodeError:
            continue
    return 0


def main():
    with open(sys.argv[1], encoding="ascii") as fixture:
        for line in fixture:
            data = bytes.fromhex(line.strip())
            try:
                data.decode("utf-8", "strict")
                valid, text = 1, data
            except UnicodeDecodeError:
                valid, text = 0, data.decode("latin-1").encode("utf-8")
            lengths = ",".join(str(sequence_length(data, p)) for p in range(len(data))) or "-"
            print(valid, text.hex() or "-", lengths)


main()
