"""Peer of the blind intent accuracy benchmark: scikit-learn's character 1- to 3-gram tf-idf
(sublinear tf, smoothed idf) fitted on the trainer's documents, one per knowledge title, and
each query, already expanded and normalised, given the title of the nearest document by cosine.

usage: python3 intent_blind_peer.py INPUT_JSON
  INPUT_JSON: {"labels": [...], "documents": [...], "queries": [...], "expected": [...]}
  each expected value a title or a list of titles that count as right
  prints {"top1": n, "top2": n, "cases": n}
"""
import json
import sys

from sklearn.feature_extraction.text import TfidfVectorizer
from sklearn.metrics.pairwise import cosine_similarity


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        data = json.load(f)
    vectorizer = TfidfVectorizer(analyzer="char", ngram_range=(1, 3), sublinear_tf=True,
                                 smooth_idf=True)
    centroids = vectorizer.fit_transform(data["documents"])
    scores = cosine_similarity(vectorizer.transform(data["queries"]), centroids)
    labels = data["labels"]
    top1 = top2 = 0
    for row, expected in zip(scores, data["expected"]):
        order = sorted(range(len(labels)), key=lambda i: -row[i])
        ranked = []
        for i in order:
            if labels[i] not in ranked:
                ranked.append(labels[i])
            if len(ranked) == 2:
                break
        # An expected value may be one title or a list of titles, any of which is right.
        wanted = expected if isinstance(expected, list) else [expected]
        top1 += ranked[0] in wanted
        top2 += any(title in wanted for title in ranked)
    print(json.dumps({"top1": top1, "top2": top2, "cases": len(data["expected"])}))


if __name__ == "__main__":
    main()
